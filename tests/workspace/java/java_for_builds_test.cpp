/*
 * Checks how one Java is settled on for a Gradle build and how a JDK tool such as keytool is
 * located. The pure functions java_report_lines and java_tool_path_from take the choice, JAVA_HOME
 * and the installs as arguments, so their tables need no real JDK. The JavaForProject tests go
 * through java_report, java_report_task and java_tool_path instead, which read a project folder
 * and the stored choice. That choice is shared state, so those tests rest on the fixture's reset.
 */
#include "src/workspace/java/java_for_builds.h"

#include <gtest/gtest.h>

#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The home is derived from the version, so "17.0.10" lives at "/jdk/17.0.10" and two installs
// differ in path whenever their versions differ.
JavaInstall jdk(std::string version, std::uint32_t major,
                std::string_view source = kJavaFromInstalled) {
  return JavaInstall{"/jdk/" + version, version, source, major};
}

// Gradle 8.4 runs on Java 20 at most and Android needs at least 17, so of 21, 11 and 17 just 17
// fits. The choice and JAVA_HOME are both rejected, and their notes come in that order.
TEST(JavaReportLines, WorkedExample) {
  const auto report =
      java_report_lines(jdk("21.0.2", 21), jdk("11.0.22", 11, kJavaFromJavaHome),
                        {jdk("21.0.2", 21), jdk("17.0.10", 17, kJavaFromAndroidStudio)}, 8, 4);
  ASSERT_TRUE(report.install);
  EXPECT_EQ(report.install->version, "17.0.10");
  ASSERT_EQ(report.notes.size(), 2u);
  EXPECT_EQ(report.notes[0],
            "The Java picked in Marquelind: Java 21 is too new for Gradle 8.4 (up to Java 20); "
            "building with Java 17.0.10 (Android Studio) instead");
  EXPECT_EQ(report.notes[1],
            "JAVA_HOME: Java 11 is too old \u2014 Android builds need 17 or newer; "
            "building with Java 17.0.10 (Android Studio) instead");
}

TEST(JavaReportLines, Cases) {
  const auto j17 = jdk("17.0.10", 17);
  const auto j21 = jdk("21.0.2", 21);
  const auto j23 = jdk("23.0.1", 23);
  const auto home17 = jdk("17.0.9", 17, kJavaFromJavaHome);
  const auto home11 = jdk("11.0.2", 11, kJavaFromJavaHome);
  const auto home21 = jdk("21.0.1", 21, kJavaFromJavaHome);
  // Ending of a note when no install lies in the usable range; it replaces the "building with"
  // part.
  constexpr std::string_view kNoFit = ", and no installed Java fits \u2014 install one in the Java card";

  struct Case {
    const char* what;
    std::optional<JavaInstall> chosen, java_home;
    std::vector<JavaInstall> installs;
    std::uint32_t major, minor;
    JavaReport expected;
  };
  // Gradle 8.10 passes over Java 23 and takes 21. With Gradle 7.2 the ceiling is 16 and the floor
  // 17, so the range is empty and the newest install is reported along with the note.
  const Case cases[] = {
      {"no choice, no JAVA_HOME: the pick", std::nullopt, std::nullopt, {j23, j21, j17}, 8, 10,
       {j21, {}}},
      {"a suitable choice beats a suitable JAVA_HOME", j17, home21, {j21, j17}, 8, 10, {j17, {}}},
      {"a suitable choice: JAVA_HOME is not weighed", j17, home11, {j21, j17}, 8, 10, {j17, {}}},
      {"an unsuitable choice gives way to JAVA_HOME", j23, home17, {j23, j21}, 8, 4,
       {home17,
        {"The Java picked in Marquelind: Java 23 is too new for Gradle 8.4 (up to Java 20); "
         "building with Java 17.0.9 (JAVA_HOME) instead"}}},
      {"nothing fits: the newest install", j17, std::nullopt, {j21, j17}, 7, 2,
       {j21,
        {"The Java picked in Marquelind: Java 17 is too new for Gradle 7.2 (up to Java 16)" +
         std::string(kNoFit)}}},
      {"nothing installed", std::nullopt, home11, {}, 8, 10,
       {std::nullopt,
        {"JAVA_HOME: Java 11 is too old \u2014 Android builds need 17 or newer" +
         std::string(kNoFit)}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(java_report_lines(c.chosen, c.java_home, c.installs, c.major, c.minor), c.expected)
        << c.what;
  }
}

// The chosen home wins even at Java 11. Without a choice, 17 is preferred to 25, yet 25 is used
// when it stands alone, and an empty list leaves the bare name for PATH to resolve.
TEST(JavaToolPath, ChosenThenPickThenNewestThenBareName) {
  const auto j17 = jdk("17.0.10", 17);
  const auto j25 = jdk("25.0.1", 25);
  const auto chosen = JavaInstall{"/picked", "11.0.1", kJavaFromChosen, 11};
  EXPECT_EQ(java_tool_path_from(chosen, {j25, j17}, "keytool"), "/picked/bin/keytool");
  EXPECT_EQ(java_tool_path_from(std::nullopt, {j25, j17}, "jarsigner"), "/jdk/17.0.10/bin/jarsigner");
  EXPECT_EQ(java_tool_path_from(std::nullopt, {j25}, "keytool"), "/jdk/25.0.1/bin/keytool");
  EXPECT_EQ(java_tool_path_from(std::nullopt, {}, "keytool"), "keytool");
}

// Each test starts with an empty scan cache and the automatic choice.
class JavaForProject : public test::SeamResetTest {};

TEST_F(JavaForProject, EmptyJavaHomeCountsAsAbsent) {
  TempDir project;
  EXPECT_EQ(java_report(project.path(), std::string()), java_report(project.path(), std::nullopt));
}

TEST_F(JavaForProject, ProjectGradleAndJavaHomeDecide) {
  TempDir dir;
  const auto log = dir / "runs.log";
  const auto java11 = test::write_fake_jdk(dir, "jdk11", "11.0.2", log);
  const auto project = dir / "project";
  dir.write("project/target/dx/app/release/android/app/gradle/wrapper/gradle-wrapper.properties",
            "distributionUrl=https\\://x/gradle-8.4-bin.zip\n");
  // The wrapper file names Gradle 8.4, but Java 11 already fails the Android minimum. Just the
  // start of the note is compared, because its ending depends on which installs are found.
  const auto report = java_report_task(project, java11.string());
  ASSERT_FALSE(report.notes.empty());
  EXPECT_TRUE(report.notes.back().starts_with(
      "JAVA_HOME: Java 11 is too old \u2014 Android builds need 17 or newer"))
      << report.notes.back();
}

TEST_F(JavaForProject, ToolPathFollowsTheChoice) {
  TempDir dir;
  const auto log = dir / "runs.log";
  const auto picked = test::write_fake_jdk(dir, "picked", "21.0.3", log);
  // Recorded before a choice is set, as the value the fallback below must return to.
  const auto automatic = java_tool_path("keytool");

  set_chosen_java_home(picked.string());
  // The expected path is canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(java_tool_path("keytool"), fs::canonical(picked) / "bin" / "keytool");

  // A choice that holds no JDK falls back to the automatic one.
  set_chosen_java_home((dir / "nothing-here").string());
  EXPECT_EQ(java_tool_path("keytool"), automatic);
}

}  // namespace
}  // namespace mq
