/*
 * Small project trees are written to a temporary folder, repaired in place, and read back.
 * patch_android_sources() puts the real package and app name into generated sources,
 * apply_manual_icons() swaps the generated launcher icons for the project's own, and
 * android_command() prepares the process description without starting anything. Many checks
 * concern what must not change: other file types, files with nothing to replace, and a whole tree
 * when the app name is refused. The icon cases also cover links that would lead a folder walk in
 * circles.
 */
#include "src/workspace/android_build/project_repair.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

TEST(PatchAndroidSources, ReplacesPackageAndEscapesTheLabel) {
  TempDir dir;
  const fs::path src = dir / "app/src";
  dir.write("app/src/main/AndroidManifest.xml",
            "<application android:label=\"@string/app_name\" package=\"com.example.Notes\"/>\n");
  // The package is replaced as plain text with no word boundary, so com.example.NotesHelper turns
  // into dev.acme.notesHelper.
  dir.write("app/src/main/kotlin/com/example/Notes/MainActivity.kt",
            "package com.example.Notes\nimport com.example.NotesHelper\n");
  // This file and the build script below hold the old package too, but the repair leaves both
  // alone.
  dir.write("app/src/main/java/Other.java", "package com.example.Notes;\n");
  dir.write("app/src/main/build.gradle.kts", "namespace = \"com.example.Notes\"\n");
  const fs::path untouched = dir.write("app/src/main/kotlin/Util.kt", "object Util\n");
  const auto before = fs::last_write_time(untouched);
  // Moved back an hour, so that a rewrite would show in the time stamp even on a file system with
  // coarse times.
  fs::last_write_time(untouched, before - std::chrono::hours(1));

  // The name holds all five characters that XML reserves. Each must be escaped exactly once: `<`
  // becomes &lt;, not &amp;lt;.
  ASSERT_TRUE(patch_android_sources(dir.path(), src, "com.example.Notes", "dev.acme.notes",
                                    "Tom & \"Jerry\" <3 'n'")
                  .ok());
  EXPECT_EQ(slurp(dir / "app/src/main/AndroidManifest.xml"),
            "<application android:label=\"Tom &amp; &quot;Jerry&quot; &lt;3 &apos;n&apos;\" "
            "package=\"dev.acme.notes\"/>\n");
  EXPECT_EQ(slurp(dir / "app/src/main/kotlin/com/example/Notes/MainActivity.kt"),
            "package dev.acme.notes\nimport dev.acme.notesHelper\n");
  EXPECT_EQ(slurp(dir / "app/src/main/java/Other.java"), "package com.example.Notes;\n");
  EXPECT_EQ(slurp(dir / "app/src/main/build.gradle.kts"), "namespace = \"com.example.Notes\"\n");
  EXPECT_EQ(fs::last_write_time(untouched), before - std::chrono::hours(1));  // not written
}

TEST(PatchAndroidSources, EmptyAppNameKeepsTheLabelAndBadTextFails) {
  TempDir dir;
  dir.write("src/AndroidManifest.xml", "<a android:label=\"@string/app_name\"/>");
  // An empty app name means no label was given, so the reference to the generated string resource
  // stays.
  ASSERT_TRUE(patch_android_sources(dir.path(), dir / "src", "com.example.X", "a.b", "").ok());
  EXPECT_EQ(slurp(dir / "src/AndroidManifest.xml"), "<a android:label=\"@string/app_name\"/>");

  // The byte 0xFF cannot occur in UTF-8, so reading this file fails, and that error must reach the
  // caller instead of the file being skipped.
  dir.write("src/Bad.kt", "\xFF");
  const Status s = patch_android_sources(dir.path(), dir / "src", "com.example.X", "a.b", "A");
  EXPECT_EQ(s.error(), "stream did not contain valid UTF-8");
}

// A name from a cloned project file: tab and line breaks become character
// references, and another control character stops the repair with no file written.
TEST(PatchAndroidSources, ControlCharactersInTheNameAreReferencedOrRefused) {
  TempDir dir;
  const std::string manifest = "<a android:label=\"@string/app_name\" p=\"com.example.X\"/>";
  dir.write("src/AndroidManifest.xml", manifest);
  dir.write("src/Main.kt", "package com.example.X\n");

  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the A of "App" would become part of \x01.
  const Status refused = patch_android_sources(dir.path(), dir / "src", "com.example.X", "a.b",
                                               "Demo\x01"
                                               "App");
  EXPECT_EQ(refused.error(),
            "The app name cannot go into AndroidManifest.xml: it holds the control character "
            "U+0001, which an XML "
            "file cannot hold");
  // Both files still hold the old package, so the name is checked before the first write and a
  // refusal leaves no half-repaired project.
  EXPECT_EQ(slurp(dir / "src/AndroidManifest.xml"), manifest);
  EXPECT_EQ(slurp(dir / "src/Main.kt"), "package com.example.X\n");

  // The references carry the decimal code: 10 for newline, 9 for tab, 13 for return. Written raw
  // in an attribute, these characters would be read back by an XML parser as blanks.
  ASSERT_TRUE(
      patch_android_sources(dir.path(), dir / "src", "com.example.X", "a.b", "Two\nlines\tand\r")
          .ok());
  EXPECT_EQ(slurp(dir / "src/AndroidManifest.xml"),
            "<a android:label=\"Two&#10;lines&#9;and&#13;\" p=\"a.b\"/>");
}

TEST(ApplyManualIcons, ReplacesGeneratedIconsWithTheProjectsOwn) {
  TempDir dir;
  const fs::path res = dir / "gen/res";
  // Of these files only the foreground image may survive. A leftover ic_launcher.webp would clash
  // with the new ic_launcher.png, as Android allows one resource per name in a folder, and the
  // adaptive XML files would win over the PNG on Android 8 and later.
  dir.write("gen/res/mipmap-hdpi/ic_launcher.webp", "gen");
  dir.write("gen/res/mipmap-hdpi/ic_launcher_round.webp", "gen");
  dir.write("gen/res/mipmap-hdpi/ic_launcher_foreground.webp", "keep");
  dir.write("gen/res/mipmap-anydpi-v26/ic_launcher.xml", "adaptive");
  dir.write("gen/res/mipmap-anydpi-v26/ic_launcher_round.xml", "adaptive");

  // Without an icon source folder nothing is touched and nothing is said.
  auto none = apply_manual_icons(dir.path(), res);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(fs::exists(res / "mipmap-hdpi/ic_launcher.webp"));

  // Only folders with a mipmap name are copied, with their subfolders; the drawable folder and the
  // loose README must not reach the resources. mipmap-xhdpi does not exist in the target yet and
  // has to be created.
  dir.write("manual_assets/android_icons/mipmap-hdpi/ic_launcher.png", "mine");
  dir.write("manual_assets/android_icons/mipmap-xhdpi/sub/ic.png", "deep");
  dir.write("manual_assets/android_icons/drawable/ignored.png", "x");
  dir.write("manual_assets/android_icons/README.txt", "x");
  auto done = apply_manual_icons(dir.path(), res);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->value_or(""), "Icons replaced with manual_assets/android_icons");
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/ic_launcher.webp"));
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/ic_launcher_round.webp"));
  EXPECT_FALSE(fs::exists(res / "mipmap-anydpi-v26/ic_launcher.xml"));
  EXPECT_FALSE(fs::exists(res / "mipmap-anydpi-v26/ic_launcher_round.xml"));
  EXPECT_EQ(slurp(res / "mipmap-hdpi/ic_launcher_foreground.webp"), "keep");
  EXPECT_EQ(slurp(res / "mipmap-hdpi/ic_launcher.png"), "mine");
  EXPECT_EQ(slurp(res / "mipmap-xhdpi/sub/ic.png"), "deep");
  EXPECT_FALSE(fs::exists(res / "drawable"));
  EXPECT_FALSE(fs::exists(res / "README.txt"));
}

// A cloned project's icon folder may link back into itself. A link to a folder the
// walk is inside is not entered again, so two self links (2^40 paths before the
// system's link limit) end in one copy of the real icons instead of a hang.
TEST(ApplyManualIcons, LinksBackIntoTheIconFolderAreNotEnteredAgain) {
  TempDir dir;
  const fs::path res = dir / "gen/res";
  dir.write("gen/res/mipmap-hdpi/ic_launcher.webp", "gen");
  const fs::path hdpi = dir / "manual_assets/android_icons/mipmap-hdpi";
  dir.write("manual_assets/android_icons/mipmap-hdpi/ic_launcher.png", "mine");
  dir.write("manual_assets/android_icons/mipmap-hdpi/sub/ic.png", "deep");
  // A relative link starts from the folder it lies in: `again` and `sub/up` both lead to
  // mipmap-hdpi, and `sub/self` leads to sub.
  fs::create_directory_symlink(".", hdpi / "again");
  fs::create_directory_symlink(".", hdpi / "sub" / "self");
  fs::create_directory_symlink("..", hdpi / "sub" / "up");

  auto done = apply_manual_icons(dir.path(), res);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(slurp(res / "mipmap-hdpi/ic_launcher.png"), "mine");
  EXPECT_EQ(slurp(res / "mipmap-hdpi/sub/ic.png"), "deep");
  // The links must not arrive as links either. fs::exists follows them, so a copied `.` link would
  // be found here as a folder.
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/again"));
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/sub/self"));
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/sub/up"));
  EXPECT_FALSE(fs::exists(res / "mipmap-hdpi/ic_launcher.webp"));
}

TEST(ApplyManualIcons, MessageEvenWithoutMipmapFolders) {
  TempDir dir;
  dir.write("res/mipmap-mdpi/ic_launcher.webp", "gen");
  // The folder alone is the switch. Even when it is empty, the generated icons are removed and the
  // message is returned, which leaves the target without a launcher icon.
  fs::create_directories(dir / "manual_assets/android_icons");
  auto r = apply_manual_icons(dir.path(), dir / "res");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value_or(""), "Icons replaced with manual_assets/android_icons");
  EXPECT_FALSE(fs::exists(dir / "res/mipmap-mdpi/ic_launcher.webp"));
}

TEST(AndroidCommand, BuildPairsComeBetweenCiAndTheAndroidFolders) {
  // Later layers win: CI starts as 1 and the pair sets it to 0, the second X replaces the first,
  // and the SDK argument replaces the ANDROID_HOME from the pairs.
  const EnvPairs env = {{"CI", "0"}, {"ANDROID_HOME", "/elsewhere"}, {"X", "1"}, {"X", "2"}};
  const platform::ProcessSpec spec = android_command("/p/gradlew", "/p", env, "/sdk", "/sdk/ndk/27.0");
  // The command holds just the program, with no arguments.
  EXPECT_EQ(spec.argv, std::vector<std::string>{"/p/gradlew"});
  EXPECT_EQ(spec.cwd, fs::path("/p"));
  EXPECT_EQ(spec.env.at("CI"), "0");
  EXPECT_EQ(spec.env.at("X"), "2");
  EXPECT_EQ(spec.env.at("ANDROID_HOME"), "/sdk");
  EXPECT_EQ(spec.env.at("ANDROID_SDK_ROOT"), "/sdk");
  EXPECT_EQ(spec.env.at("ANDROID_NDK_HOME"), "/sdk/ndk/27.0");

  // Without pairs the default CI value remains.
  const platform::ProcessSpec plain = android_command("dx", "/p", {}, "/sdk", "/ndk");
  EXPECT_EQ(plain.env.at("CI"), "1");
}

}  // namespace
}  // namespace mq
