// The file that answers the window's dialogs in tests: its lines in order, the
// paths of one answer separated by tabs, and nothing (with the reason) when the
// file cannot give the line asked for.
#include "platform/qt/dialog_answers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace platform {
namespace {

using Paths = std::vector<std::string>;

TEST(DialogAnswers, LinesInOrderTabsSeparatePathsAnEmptyLineCancels) {
  mq::test::TempDir dir;
  const auto file = dir.write("answers.txt", "/tmp/parent\n/a/one.png\t/a/tw\xC3\xB6.png\n\n/last.p8\n").string();
  EXPECT_EQ(read_dialog_answer(file, 0).paths, Paths{"/tmp/parent"});
  EXPECT_EQ(read_dialog_answer(file, 1).paths, (Paths{"/a/one.png", "/a/tw\xC3\xB6.png"}));
  const DialogAnswer cancelled = read_dialog_answer(file, 2);
  EXPECT_TRUE(cancelled.paths.empty());
  EXPECT_EQ(cancelled.problem, "");
  EXPECT_EQ(read_dialog_answer(file, 3).paths, Paths{"/last.p8"});
}

TEST(DialogAnswers, AMissingUnreadableOrShortFileAnswersNothingAndSaysWhy) {
  mq::test::TempDir dir;
  const std::string missing = (dir / "none.txt").string();
  const DialogAnswer none = read_dialog_answer(missing, 0);
  EXPECT_TRUE(none.paths.empty());
  EXPECT_NE(none.problem.find("cannot read " + missing), std::string::npos) << none.problem;

  const auto folder = dir / "a-folder";
  std::filesystem::create_directories(folder);
  const DialogAnswer of_folder = read_dialog_answer(folder.string(), 0);
  EXPECT_TRUE(of_folder.paths.empty());
  EXPECT_FALSE(of_folder.problem.empty());

  const auto short_file = dir.write("short.txt", "/only\n").string();
  const DialogAnswer past_end = read_dialog_answer(short_file, 1);
  EXPECT_TRUE(past_end.paths.empty());
  EXPECT_EQ(past_end.problem, "no line 2 in " + short_file);

  if (geteuid() != 0) {  // root reads whatever the permissions say
    const auto locked = dir.write("locked.txt", "/secret\n");
    ::chmod(locked.c_str(), 0);
    const DialogAnswer unreadable = read_dialog_answer(locked.string(), 0);
    EXPECT_TRUE(unreadable.paths.empty());
    EXPECT_NE(unreadable.problem.find("cannot read"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform
