/*
 * Checks the choice of a Java for a Gradle build from end to end, with tables of inputs and
 * expected results. A Gradle version is read from the project's wrapper file, its major and minor
 * numbers limit which Java fits, and one install is picked from a list. When a build fails, its
 * output is classified into an error kind with a version, which then steers the next pick and the
 * message shown. The installs are values made by jdk(), so the tests need no JDK on the machine.
 */
#include "src/workspace/java/gradle_java.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::TempDir;
using Kind = JavaBuildError::Kind;

// The default home is built from the major version and the source, so two installs of the same
// version from different sources still have different homes. A test passes a home itself when only
// the home should differ.
JavaInstall jdk(std::uint32_t major, std::string_view source = kJavaFromInstalled,
                std::string home = "") {
  if (home.empty()) home = "/jdk/" + std::to_string(major) + "/" + std::string(source);
  return JavaInstall{home, std::to_string(major) + ".0.1", source, major};
}

TEST(GradleJava, HighestJavaTable) {
  struct Case {
    std::uint32_t major, minor, java;
  };
  // The rows stand on both sides of each step: 8.2 still gives 19 and 8.4 gives 20. Versions
  // between steps keep the last value, as 8.13 does with 23, and the ends are covered too: 6.9
  // gives 16 and 11.0 gives 26.
  for (const Case& c : {Case{7, 2, 16}, Case{6, 9, 16}, Case{7, 3, 17}, Case{7, 4, 17},
                        Case{7, 5, 18}, Case{8, 0, 19}, Case{8, 2, 19}, Case{8, 4, 20},
                        Case{8, 10, 23}, Case{8, 13, 23}, Case{8, 14, 24}, Case{9, 0, 24},
                        Case{9, 2, 25}, Case{9, 3, 26}, Case{10, 0, 26}, Case{11, 0, 26}}) {
    EXPECT_EQ(highest_java_for(c.major, c.minor), c.java) << c.major << "." << c.minor;
  }
}

TEST(GradleJava, WrapperDistributionTable) {
  using V = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    std::string_view text;
    V expected;
  };
  // Only major and minor are kept, so 8.10.2 gives 8.10, and a lone 9 counts as 9.0. A part that
  // is not a number makes the whole version unusable: 8.x gives nothing, not 8.0. Spaces and a
  // carriage return around the line are ignored, and the backslash before the colon is how
  // properties files escape it.
  const Case cases[] = {
      {"distributionBase=GRADLE_USER_HOME\n"
       "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.10.2-bin.zip\n",
       V{{8, 10}}},
      {"  distributionUrl=https\\://x/gradle-9-bin.zip  \r\n", V{{9, 0}}},
      {"distributionUrl=https\\://x/gradle-8.x-bin.zip", std::nullopt},
      {"distributionUrl=gradle-7.6-all.zip", V{{7, 6}}},
      {"distributionUrl=https\\://x/other-8.10-bin.zip", std::nullopt},
      {"distributionUrl=https\\://x/gradle-.5-bin.zip", std::nullopt},
      // The first distributionUrl line decides, even when it is unusable.
      {"distributionUrl=https\\://x/gradle-x-bin.zip\ndistributionUrl=https\\://x/gradle-8.4-bin.zip",
       std::nullopt},
      {"# distributionUrl=https\\://x/gradle-8.4-bin.zip", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gradle_version_from_wrapper(c.text), c.expected) << c.text;
}

TEST(GradleJava, ProjectGradleAndWrapperFolder) {
  TempDir project;
  // With no wrapper file the version falls back to 8.10. The third field tells the two cases
  // apart: false for the fallback, true for a version read from a wrapper.
  EXPECT_EQ(gradle_version_of_project(project.path()), (GradleVersion{8, 10, false}));
  EXPECT_FALSE(find_gradlew(project.path()));

  project.write("target/dx/myapp/release/android/app/gradle/wrapper/gradle-wrapper.properties",
                "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.4-all.zip\n");
  EXPECT_EQ(gradle_version_of_project(project.path()), (GradleVersion{8, 4, true}));
  // The properties file is enough to know the version but not to run the wrapper; for that the
  // gradlew script has to exist. The result is then the folder holding the script, not the script
  // itself.
  EXPECT_FALSE(find_gradlew(project.path()));

  project.write("target/dx/myapp/release/android/app/gradlew", "#!/bin/sh\n");
  EXPECT_EQ(find_gradlew(project.path()), project / "target/dx/myapp/release/android/app");
}

TEST(GradleJava, PickTable) {
  struct Case {
    std::vector<JavaInstall> installs;
    std::uint32_t major, minor;
    std::optional<std::uint32_t> picked_major;
    std::string_view picked_source = kJavaFromInstalled;
  };
  // The highest fitting version is not always picked: Gradle 8.10 accepts Java 23, yet 21 wins in
  // the first row. Android Studio's 20 beats an installed 22, while between two installed ones 22
  // wins. Gradle 7.2 stops at 16, so 17 and 21 leave nothing, and for 9.3 both 11 and 16 are below
  // the minimum of 17.
  const Case cases[] = {
      {{jdk(23), jdk(21), jdk(17)}, 8, 10, 21},
      {{jdk(22), jdk(20, kJavaFromAndroidStudio)}, 8, 10, 20, kJavaFromAndroidStudio},
      {{jdk(22), jdk(20)}, 8, 10, 22},
      {{jdk(17), jdk(21)}, 7, 2, std::nullopt},
      {{jdk(21), jdk(17)}, 7, 4, 17},
      {{jdk(11), jdk(16)}, 9, 3, std::nullopt},
      {{jdk(17, kJavaFromAndroidStudio), jdk(17)}, 8, 10, 17, kJavaFromAndroidStudio},
      {{}, 8, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto pick = pick_compatible_java(c.installs, c.major, c.minor);
    // Fatal, so that the expected major is only read when the row has one.
    ASSERT_EQ(pick.has_value(), c.picked_major.has_value()) << c.major << "." << c.minor;
    if (pick) {
      EXPECT_EQ(pick->major, *c.picked_major);
      EXPECT_EQ(pick->source, c.picked_source);
    }
  }

  // Of equal keys the later one in the list wins.
  const auto later = pick_compatible_java({jdk(21, kJavaFromInstalled, "/a"),
                                           jdk(21, kJavaFromInstalled, "/b")},
                                          8, 10);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->home, "/b");
}

TEST(GradleJava, PickAvoidingAFailure) {
  const std::vector<JavaInstall> installs = {jdk(23), jdk(21), jdk(17)};
  struct Case {
    JavaBuildError error;
    std::optional<std::uint32_t> picked;
  };
  // Too new at 21 leaves only versions below 21, which gives 17. Too old with 22 needed leaves 23,
  // and with 24 needed nothing is left. A missing Java rules nothing out, so the pick is 21, as in
  // the first row of PickTable.
  for (const Case& c : {Case{{Kind::TooNew, 21}, 17}, Case{{Kind::TooOld, 22}, 23},
                        Case{{Kind::TooOld, 24}, std::nullopt}, Case{{Kind::Missing, 0}, 21}}) {
    const auto pick = pick_java_avoiding(installs, 8, 10, c.error);
    EXPECT_EQ(pick ? std::optional(pick->major) : std::nullopt, c.picked);
  }
}

TEST(GradleJava, FitNotes) {
  struct Case {
    std::uint32_t java, major, minor;
    std::optional<std::string> note;
  };
  // No note means the Java fits. The upper bound depends on Gradle and includes its last version,
  // so 23 fits 8.10, while the lower bound is 17 whatever the Gradle version.
  const Case cases[] = {
      {17, 7, 2, "Java 17 is too new for Gradle 7.2 (up to Java 16)"},
      {17, 7, 3, std::nullopt},
      {17, 7, 4, std::nullopt},
      {11, 8, 10, "Java 11 is too old — Android builds need 17 or newer"},
      {21, 8, 4, "Java 21 is too new for Gradle 8.4 (up to Java 20)"},
      {23, 8, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(java_fit_note(jdk(c.java), c.major, c.minor), c.note) << c.java;
  }
}

TEST(GradleJava, BuildErrorClassifier) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<JavaBuildError> expected;
  };
  // The version means two things: for TooNew it is the Java in use, for TooOld the one that is
  // needed. A class file version is turned into a Java version by subtracting 44, so 65 gives 21;
  // 40 is below that range and gives 0. A number that is missing or too large makes the line count
  // as unrelated, and the search goes on to the next one.
  const Case cases[] = {
      {{"> Task :app", "BUG! Unsupported class file major version 65"}, JavaBuildError{Kind::TooNew, 21}},
      {{"Unsupported class file major version   61"}, JavaBuildError{Kind::TooNew, 17}},
      {{"Unsupported class file major version 40"}, JavaBuildError{Kind::TooNew, 0}},
      {{"Unsupported class file major version x"}, std::nullopt},
      {{"Your build is currently configured to use incompatible Java 22.0.1 and Gradle 8.4."},
       JavaBuildError{Kind::TooNew, 22}},
      {{"Unsupported Java. Your build is currently configured to use Java 23 and Gradle 8.5."},
       JavaBuildError{Kind::TooNew, 23}},
      {{"Android Gradle plugin requires Java 17 to run. You are currently using Java 11."},
       JavaBuildError{Kind::TooOld, 17}},
      {{"Android Gradle plugin requires Java 17 to run."}, std::nullopt},
      {{"Dependency requires at least JVM runtime version 11. This build uses a Java 8 JVM."},
       JavaBuildError{Kind::TooOld, 11}},
      {{"Gradle requires JVM 17 or later to run."}, JavaBuildError{Kind::TooOld, 17}},
      {{"The operation couldn't be completed. Unable to locate a Java Runtime."},
       JavaBuildError{Kind::Missing, 0}},
      {{"ERROR: JAVA_HOME is not set and no 'java' command could be found in your PATH."},
       JavaBuildError{Kind::Missing, 0}},
      {{"ERROR: JAVA_HOME is set to an invalid directory: /nope"}, JavaBuildError{Kind::Missing, 0}},
      // The first Java-related line decides.
      {{"Gradle requires JVM 17 or later to run.", "JAVA_HOME is set to an invalid directory: /x"},
       JavaBuildError{Kind::TooOld, 17}},
      {{"Unsupported class file major version 99999999999", "Gradle requires JVM 17"},
       JavaBuildError{Kind::TooOld, 17}},
      {{"BUILD FAILED"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_java_build_error(c.lines), c.expected) << ::testing::PrintToString(c.lines);
  }
}

TEST(GradleJava, BuildErrorMessages) {
  struct Case {
    JavaBuildError error;
    std::uint32_t major, minor;
    std::string_view message;
  };
  // The limit is named only when it explains the failure. Java 21 is above Gradle 8.4's limit of
  // 20, but 8.10 accepts up to 23, so naming that limit would contradict the failure and the
  // shorter sentence is used.
  const Case cases[] = {
      {{Kind::Missing, 0}, 8, 10, "The build failed because it couldn't find Java."},
      {{Kind::TooOld, 17}, 8, 10, "The build failed because it needs Java 17 or newer."},
      {{Kind::TooNew, 21}, 8, 4,
       "The build failed because Java 21 is too new for Gradle 8.4 (it runs on Java up to 20)."},
      {{Kind::TooNew, 21}, 8, 10, "The build failed because Gradle can't run on Java 21."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(java_build_error_message(c.error, c.major, c.minor), c.message);
  }
}

}  // namespace
}  // namespace mq
