#include "src/core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "src/core/civil_time.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Files, ReadUtf8OrNothing) {
  TempDir dir;
  EXPECT_EQ(read_utf8_file(dir.write("a.txt", "h\u00E9")), "h\u00E9");
  EXPECT_EQ(read_utf8_file(dir.write("b.txt", "\xFF")), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "missing"), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir.path()), std::nullopt);
  EXPECT_EQ(read_text_or_empty(dir / "missing"), "");
}

TEST(Files, AtomicWriteReplacesWholeFileAndKeepsMode) {
  TempDir dir;
  const auto target = dir.write("f.json", "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, "new content").ok());
  EXPECT_EQ(test::slurp(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicWriteReportsFailureAndLeavesNoTemporary) {
  TempDir dir;
  fs::create_directories(dir / "target");
  const Status s = write_file_atomic(dir / "target", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Is a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(write_file_atomic(dir / "no" / "such" / "f", "x").ok());
}

TEST(Files, ReaderNeverSeesPartialContent) {
  TempDir dir;
  const auto target = dir / "p.json";
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_TRUE(write_file_atomic(target, a).ok());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const std::string s = test::slurp(target);
      if (s != a && s != b) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(write_file_atomic(target, i % 2 ? a : b).ok());
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(Files, UnreadableFileIsKeptAside) {
  TempDir dir;
  const auto target = dir.write("marquelind.json", "{broken");
  ScopedClock clock(unix_from_civil({{2026, 3, 4}, 5, 6, 7}));
  testing::internal::CaptureStderr();
  keep_unreadable_aside(target, "[W] ");
  keep_unreadable_aside(target, "[W] ");  // gone already: nothing happens
  dir.write("marquelind.json", "{again");
  keep_unreadable_aside(target, "[W] ");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::slurp(dir / "marquelind.json.unreadable-20260304-050607"), "{broken");
  EXPECT_EQ(test::slurp(dir / "marquelind.json.unreadable-20260304-050607-1"), "{again");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_NE(err.find("[W] "), std::string::npos);
  EXPECT_NE(err.find("marquelind.json.unreadable-20260304-050607"), std::string::npos);
}

TEST(Files, PathEqualityComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : {Case{"/a/b", "/a/b/", true}, Case{"/a//b", "/a/b", true},
                        Case{"/a/./b", "/a/b", true}, Case{"a/b", "/a/b", false},
                        Case{"/A/b", "/a/b", false}, Case{"./a", "a", false},
                        Case{"/a/b/..", "/a", false}}) {
    EXPECT_EQ(path_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(path_starts_with("/k/keys/a.p8", "/k/keys/"));
  EXPECT_TRUE(path_starts_with("/k/keys", "/k/keys"));
  EXPECT_FALSE(path_starts_with("/k/keysx/a", "/k/keys"));
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

TEST(Files, AtomicWriteGoesThroughASymbolicLink) {
  test::TempDir dir;
  const auto real = dir.write("dotfiles/settings.json", "old");
  fs::create_directories(dir / "config");
  fs::create_symlink(real, dir / "config" / "settings.json");
  ASSERT_TRUE(write_file_atomic(dir / "config" / "settings.json", "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "config" / "settings.json"));
  EXPECT_EQ(test::slurp(real), "new");
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

// A file is read only when it is a regular file within the cap; a FIFO with no
// writer must be refused at once, not waited on.
TEST(Files, ReadRefusesWhatIsNotARegularFileOrTooLarge) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const auto zero = test::endless_file(dir);
  if (!zero) GTEST_SKIP() << "no zero device can be made here";
  fs::create_symlink(*zero, dir / "zero");
  fs::create_directories(dir / "folder");
  const fs::path big = dir / "big";
  fs::resize_file(dir.write("big", ""), kTextFileCap + 1);
  const fs::path full = dir / "full";
  fs::resize_file(dir.write("full", ""), kTextFileCap);

  struct Case {
    fs::path path;
    std::uintmax_t cap;
    std::string error;  // empty: read
  };
  for (const Case& c : {Case{dir / "fifo", kTextFileCap, "not a regular file"},
                        Case{dir / "zero", kTextFileCap, "not a regular file"},
                        Case{dir / "folder", kTextFileCap, "Is a directory"},
                        Case{dir / "missing", kTextFileCap, "No such file or directory"},
                        Case{big, kTextFileCap, big.string() + " is larger than 16 MiB"},
                        Case{big, kImageFileCap, ""},
                        Case{full, kTextFileCap, ""},
                        Case{full, 1024, full.string() + " is larger than 1 KiB"}}) {
    const auto read = read_file_or_error(c.path, c.cap);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << c.path << ": " << read.error();
      EXPECT_EQ(read->size(), fs::file_size(c.path)) << c.path;
    } else {
      ASSERT_FALSE(read.ok()) << c.path;
      EXPECT_EQ(read.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(read_utf8_file(dir / "fifo"), std::nullopt);
  EXPECT_EQ(read_text_or_empty(dir / "zero"), "");
}

TEST(Files, SizeTextTable) {
  struct Case { std::uintmax_t bytes; std::string_view text; };
  for (const Case& c : {Case{kTextFileCap, "16 MiB"}, Case{kImageFileCap, "256 MiB"},
                        Case{512 * 1024, "512 KiB"}, Case{100, "100 bytes"},
                        Case{1024 * 1024 + 1, "1048577 bytes"}}) {
    EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
  }
}

TEST(Files, InsideProjectTable) {
  test::TempDir dir;
  const fs::path project = dir / "project";
  const fs::path outside = dir / "outside";
  dir.write("outside/victim.json", "{}");
  dir.write("project/real.json", "{}");
  fs::create_symlink(outside / "victim.json", project / "out.json");
  fs::create_symlink("real.json", project / "in.json");
  fs::create_symlink(outside, project / "fastlane");
  fs::create_symlink(outside / "gone.json", project / "dangling.json");
  fs::create_symlink(project, dir / "project-link");

  struct Case {
    fs::path path;
    std::string target;  // empty: inside
  };
  for (const Case& c : {Case{project / "real.json", ""},
                        Case{project / "in.json", ""},
                        Case{project / "new" / "folder" / "file", ""},
                        // A dangling link is replaced by the write, not followed.
                        Case{project / "dangling.json", ""},
                        Case{project / "out.json", (outside / "victim.json").string()},
                        Case{project / "fastlane" / "screenshots" / "a.png",
                             (outside / "screenshots" / "a.png").string()},
                        Case{project / "new" / ".." / ".." / "outside" / "x",
                             (outside / "x").string()},
                        Case{project, project.string()}}) {
    const Status s = check_inside_project(project, c.path);
    if (c.target.empty()) {
      EXPECT_TRUE(s.ok()) << c.path << ": " << s.error();
    } else {
      ASSERT_FALSE(s.ok()) << c.path;
      EXPECT_EQ(s.error(), c.path.string() + " leads outside the project folder (" + c.target +
                               "); nothing was written");
    }
  }
  // The project named through a link to it holds the same files.
  EXPECT_TRUE(check_inside_project(dir / "project-link", project / "real.json").ok());
}

TEST(Files, WriteInProjectRefusesALinkOutAndWritesNothing) {
  test::TempDir dir;
  const auto victim = dir.write("outside/victim.json", "{\"keep\":1}");
  fs::create_directories(dir / "project");
  fs::create_symlink(victim, dir / "project" / "marquelind.json");
  const Status s = write_file_in_project(dir / "project", dir / "project" / "marquelind.json", "{}");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("leads outside the project folder"), std::string::npos);
  EXPECT_EQ(test::slurp(victim), "{\"keep\":1}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(dir / "project" / "marquelind.json"));

  ASSERT_TRUE(write_file_in_project(dir / "project", dir / "project" / "b.json", "{}").ok());
  EXPECT_EQ(test::slurp(dir / "project" / "b.json"), "{}");
}

// A pid that surely runs no more: a child that has exited and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(Files, SaveRemovesTemporaryFilesOfDeadWritersOnly) {
  test::TempDir dir;
  const std::string dead = fmt::format(".marquelind.json.tmp-{}-0", dead_pid());
  const std::string live = fmt::format(".marquelind.json.tmp-{}-3", ::getppid());
  const std::string own = fmt::format(".other.json.tmp-{}-7", ::getpid());
  const std::string lookalike = ".notes.tmp-x-1";
  for (const std::string& name : {dead, live, own, lookalike}) dir.write(name, "partial");
  ASSERT_TRUE(write_file_atomic(dir / "marquelind.json", "{}").ok());
  EXPECT_FALSE(fs::exists(dir / dead));
  EXPECT_TRUE(fs::exists(dir / live));
  EXPECT_TRUE(fs::exists(dir / own));
  EXPECT_TRUE(fs::exists(dir / lookalike));
  EXPECT_EQ(test::slurp(dir / "marquelind.json"), "{}");
}

}  // namespace
}  // namespace mq
