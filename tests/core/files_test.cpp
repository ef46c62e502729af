#include "src/core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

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
