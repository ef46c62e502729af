/*
 * A fake xdg-open, put first in PATH, records its argument, which must be the folder of the file
 * and not the file itself; with no opener in PATH the call must simply return.
 */
#include <thread>

#include <gtest/gtest.h>

#include "src/workspace/android_build/android_build_steps.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

TEST(RevealInExplorer, OpensTheFilesFolderWithoutWaiting) {
  test::TempDir dir;
  const fs::path seen = dir / "seen";
  // The script writes to a temporary name and then renames it, so the waiting loop cannot find a
  // file that is still empty.
  const fs::path opener = dir.write("bin/xdg-open", "#!/bin/bash\nprintf '%s' \"$*\" > '" + seen.string() + ".tmp'\nmv '" +
                                                        seen.string() + ".tmp' '" + seen.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  test::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  reveal_in_explorer(dir / "project/notes_release.aab");
  // The opener runs detached; wait for its trace.
  while (!fs::exists(seen)) std::this_thread::yield();
  EXPECT_EQ(test::slurp(seen), (dir / "project").string());

  test::ScopedEnv no_opener("PATH", (dir / "none").string());
  reveal_in_explorer(dir / "x.apk");  // nothing to start: silently ignored
}

}  // namespace
}  // namespace mq
