/*
 * Checks the life of a private temporary folder: make creates it under $TMPDIR with the given
 * prefix, and its owner removes it with its contents on destruction. TMPDIR points into a TempDir,
 * so the tests can count what is left there.
 */
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(PrivateTempFolder, EachIsNewOnlyTheUsersAndGoesWithWhatItHolds) {
  test::TempDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path().string());
  // A folder already there under the prefix is never handed out.
  fs::create_directory(temp / "job-");

  // Kept outside the block so the path can be checked after its owner has gone.
  std::optional<fs::path> first_path;
  {
    Result<platform::PrivateTempFolder> first = platform::PrivateTempFolder::make("job-");
    Result<platform::PrivateTempFolder> second = platform::PrivateTempFolder::make("job-");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    first_path = first->path();
    EXPECT_EQ(first->path().parent_path(), temp.path());
    EXPECT_TRUE(first->path().filename().string().starts_with("job-"));
    EXPECT_NE(first->path(), second->path());
    EXPECT_NE(first->path(), temp / "job-");
    EXPECT_EQ(fs::status(first->path()).permissions() & fs::perms::all, fs::perms::owner_all);
    temp.write(first->path().filename() / "inner" / "key.p8", "secret");

    // A move hands the folder on: the new owner removes it, the old one nothing.
    platform::PrivateTempFolder moved = std::move(first).value();
    EXPECT_EQ(moved.path(), *first_path);
    { platform::PrivateTempFolder gone = std::move(second).value(); }
    // Two entries remain: the planted job- folder and the one moved owns. The second folder went
    // when gone left its inner block.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::exists(*first_path / "inner" / "key.p8"));
  }
  EXPECT_FALSE(fs::exists(*first_path));
  EXPECT_TRUE(fs::exists(temp / "job-"));
}

TEST(PrivateTempFolder, AMissingTemporaryFolderGivesTheSystemsReason) {
  test::TempDir temp;
  ScopedEnv tmpdir("TMPDIR", (temp / "missing").string());
  Result<platform::PrivateTempFolder> made = platform::PrivateTempFolder::make("job-");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "No such file or directory");
  // The missing parent is reported and not created.
  EXPECT_FALSE(fs::exists(temp / "missing"));
}

}  // namespace
}  // namespace mq
