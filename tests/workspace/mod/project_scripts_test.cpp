/*
 * Checks the choice of a project's build script, the test for a marker word in that script, and
 * the detection of a Dioxus project. The script tests add files to one folder step by step, so the
 * order of the writes matters: a later expectation relies on the files already there.
 */
#include "src/workspace/mod/project_scripts.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ProjectScripts, BuildScriptLookupOrder) {
  TempDir dir;
  EXPECT_EQ(find_build_script(dir.path(), "build_android_release.sh"), std::nullopt);
  dir.write("build_android_release.sh", "#!/bin/bash\n");
  EXPECT_EQ(find_build_script(dir.path(), "build_android_release.sh"),
            dir / "build_android_release.sh");
  // Earlier scripts stay in place, so each new file has to outrank them: .cmd before .bat, .bat
  // before .ps1, .ps1 before .sh.
  dir.write("build_android_release.ps1", "");
  EXPECT_EQ(find_build_script(dir.path(), "build_android_release.sh"),
            dir / "build_android_release.ps1");
  dir.write("build_android_release.bat", "");
  EXPECT_EQ(find_build_script(dir.path(), "build_android_release"),
            dir / "build_android_release.bat");
  dir.write("build_android_release.cmd", "");
  EXPECT_EQ(find_build_script(dir.path(), "build_android_release"),
            dir / "build_android_release.cmd");
  // Any kind of entry counts.
  fs::create_directory(dir / "build_apk.sh");
  EXPECT_EQ(find_build_script(dir.path(), "build_apk.sh"), dir / "build_apk.sh");
}

TEST(ProjectScripts, ScriptMarker) {
  TempDir dir;
  EXPECT_TRUE(script_has_marker(dir.path(), "build_android.sh"));  // no script at all
  dir.write("build_android.sh", "#!/bin/bash\n# my own build\n");
  EXPECT_FALSE(script_has_marker(dir.path(), "build_android.sh"));
  dir.write("build_android.sh", "#!/bin/bash\n# Written by Marquelind before each build\n");
  EXPECT_TRUE(script_has_marker(dir.path(), "build_android.sh"));
  dir.write("build_apk.sh", "#!/bin/bash\n# Framequill\n");
  EXPECT_TRUE(script_has_marker(dir.path(), "build_apk.sh"));
  dir.write("build_apk.sh", "#!/bin/bash\n# marquelind\n");  // case-sensitive
  EXPECT_FALSE(script_has_marker(dir.path(), "build_apk.sh"));
  // The marker word is present, but the byte 0xFF cannot occur in UTF-8, so the text does not
  // count as marked.
  dir.write("build_ios_distribution.sh", "\xFF Marquelind");  // unreadable as UTF-8
  EXPECT_FALSE(script_has_marker(dir.path(), "build_ios_distribution.sh"));
  // build_android.sh still holds the marker from above; the .bat beside it is enough to turn the
  // answer to false.
  dir.write("build_android.bat", "rem Marquelind\n");  // a Windows script is the user's
  EXPECT_FALSE(script_has_marker(dir.path(), "build_android.sh"));
}

// The name in Cargo.toml matches as part of a longer one, dioxus-desktop, but not in upper case;
// an empty folder is no match.
TEST(ProjectScripts, DioxusProjectDetection) {
  TempDir a, b, c, d;
  a.write("Dioxus.toml", "");
  b.write("Cargo.toml", "[dependencies]\ndioxus-desktop = \"0.7\"\n");
  c.write("Cargo.toml", "[dependencies]\nDIOXUS = \"0.7\"\n");
  EXPECT_TRUE(is_dioxus_project(a.path()));
  EXPECT_TRUE(is_dioxus_project(b.path()));
  EXPECT_FALSE(is_dioxus_project(c.path()));
  EXPECT_FALSE(is_dioxus_project(d.path()));
}

}  // namespace
}  // namespace mq
