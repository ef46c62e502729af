/*
 * Checks how installed JDKs are found, labelled and remembered, using fake JDK folders whose java
 * script notes each run in a log. The tests give the scan explicit search places or point HOME at
 * a temporary folder, then compare the resulting list. The log's line count shows whether a java
 * was run at all, which the list alone can't tell. The scan cache and the chosen home are shared
 * by the whole process, so the tests that depend on them use a fixture that resets them.
 */
#include "src/workspace/java/java_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The current folder belongs to the whole process, so it is put back when the scope ends. Declare
// it after the temporary folder it enters: it is then destroyed first, and the process has left
// the folder before it is removed.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Each test starts with an empty scan cache and the automatic choice.
class JavaDiscovery : public test::SeamResetTest {};

TEST(ParseJavaVersion, Table) {
  struct Case {
    std::string_view output;
    std::optional<JavaVersion> expected;
  };
  // For the old 1.x scheme the second number is the major version, so 1.8.0_392 gives 8 and a bare
  // "1" gives nothing. The version line need not come first, and text after the digits, as in
  // 22-ea, is kept in the version but not in the major. A number too large to hold gives nothing.
  const Case cases[] = {
      {"openjdk version \"17.0.10\" 2024-01-16\nOpenJDK Runtime", JavaVersion{"17.0.10", 17}},
      {"java version \"1.8.0_392\"\n", JavaVersion{"1.8.0_392", 8}},
      {"openjdk version \"21\" 2023-09-19", JavaVersion{"21", 21}},
      {"openjdk version \"22-ea\" 2024-03-19", JavaVersion{"22-ea", 22}},
      {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\r\nopenjdk version \"25.0.1\"", JavaVersion{"25.0.1", 25}},
      {"openjdk version \"11.0.2", JavaVersion{"11.0.2", 11}},  // no closing quote
      {"openjdk version \"1\"", std::nullopt},
      {"openjdk version \"1.\"", std::nullopt},
      {"openjdk version \"1._x\"", std::nullopt},
      {"openjdk version \"x17\"", std::nullopt},
      {"openjdk version \"99999999999.0\"", std::nullopt},
      {"openjdk 17.0.10 2024-01-16", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_java_version(c.output), c.expected) << c.output;
}

TEST_F(JavaDiscovery, ScanSortsDedupesAndSkipsRuntimesWithoutKeytool) {
  TempDir dir;
  const auto log = dir / "runs.log";
  const auto home = dir / "home";
  write_fake_jdk(dir, "home/.sdkman/candidates/java/21.0.2-tem", "21.0.2", log);
  fs::create_directory_symlink(home / ".sdkman/candidates/java/21.0.2-tem",
                               home / ".sdkman/candidates/java/current");
  write_fake_jdk(dir, "home/.asdf/installs/java/temurin-17", "17.0.9", log);
  write_fake_jdk(dir, "studio/jbr", "17.0.10", log);
  write_fake_jdk(dir, "jvm/jdk-17", "17.0.12", log);
  write_fake_jdk(dir, "jvm/jre-17", "17.0.12", log, /*with_keytool=*/false);
  write_fake_jdk(dir, "jvm/jdk-11", "11.0.2", log);
  write_fake_jdk(dir, "jvm/jdk-23", "23", log);
  dir.write("jvm/notes.txt", "not a JDK");

  JavaSearchPlaces places;
  // The scan meets this folder twice, here and below the jvm root. It must be listed once, under
  // its JAVA_HOME label.
  places.java_home = (dir / "jvm/./jdk-23").string();  // another text for jvm/jdk-23
  places.home = home;
  places.android_studio = {dir / "studio/jbr", dir / "missing/jbr"};
  places.installed_roots = {dir / "jvm", dir / "no-such-root"};

  const auto found = scan_java_places(places);
  struct Row {
    fs::path home;
    std::string_view source;
    std::uint32_t major;
  };
  // Higher versions come first. The three 17s are ordered by something other than their version,
  // since 17.0.10 stands before 17.0.12. The sdkman link "current" adds no second row, and jre-17
  // is left out for lack of a keytool.
  const Row expected[] = {
      {dir / "jvm/jdk-23", kJavaFromJavaHome, 23},
      {home / ".sdkman/candidates/java/21.0.2-tem", kJavaFromSdkman, 21},
      {dir / "studio/jbr", kJavaFromAndroidStudio, 17},
      {dir / "jvm/jdk-17", kJavaFromInstalled, 17},
      {home / ".asdf/installs/java/temurin-17", kJavaFromAsdf, 17},
      {dir / "jvm/jdk-11", kJavaFromInstalled, 11},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Homes are reported with links resolved, so the expected paths have to be resolved as well.
    EXPECT_EQ(found[i].home, fs::canonical(expected[i].home)) << i;
    EXPECT_EQ(found[i].source, expected[i].source) << i;
    EXPECT_EQ(found[i].major, expected[i].major) << i;
  }
  EXPECT_EQ(found[0].version, "23");
  EXPECT_EQ(found[1].version, "21.0.2");
}

TEST_F(JavaDiscovery, EmptyJavaHomeAndMissingHomeNeverRunTheCurrentFolder) {
  TempDir dir;
  const auto log = dir / "runs.log";
  // A JDK-like layout in the current folder, and one where a relative sdkman
  // folder would resolve.
  write_fake_jdk(dir, ".", "17.0.1", log);
  // With no home folder set, a search that still appended the sdkman path would get a relative one
  // and find this JDK through the current folder.
  write_fake_jdk(dir, ".sdkman/candidates/java/17", "17.0.1", log);
  ScopedCwd cwd(dir.path());

  JavaSearchPlaces places;
  places.java_home = "";
  EXPECT_TRUE(scan_java_places(places).empty());
  EXPECT_FALSE(probe_java_home("", kJavaFromChosen));
  EXPECT_FALSE(probe_java_home(".", kJavaFromChosen));
  EXPECT_FALSE(probe_java_home(".sdkman/candidates/java/17", kJavaFromChosen));
  // Zero lines prove that no java was started, not just that its result was dropped. Relative
  // homes are refused even though both lead to a working fake JDK.
  EXPECT_EQ(test::count_lines(log), 0u);

  test::ScopedEnv no_home("HOME", std::nullopt);
  const auto defaults = default_java_search_places();
  EXPECT_FALSE(defaults.home);
  EXPECT_EQ(defaults.android_studio, std::vector<fs::path>{"/opt/android-studio/jbr"});
}

TEST_F(JavaDiscovery, SecondScanIsServedFromTheCache) {
  TempDir dir;
  const auto log = dir / "runs.log";
  write_fake_jdk(dir, "home/.sdkman/candidates/java/17.0.3", "17.0.3", log);
  test::ScopedEnv home("HOME", (dir / "home").string());
  test::ScopedEnv java_home("JAVA_HOME", std::nullopt);

  // The scan may also find JDKs that belong to the machine, but those don't write to this log. One
  // line therefore means that the fake JDK ran once, and the label check below looks for one match
  // instead of a fixed list.
  const auto first = scan_java_installs();
  ASSERT_EQ(test::count_lines(log), 1u);
  const auto second = scan_java_installs();
  EXPECT_EQ(test::count_lines(log), 1u);
  EXPECT_EQ(first, second);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                          [](const JavaInstall& j) { return j.source == kJavaFromSdkman; }));

  // Shows that the count stayed at 1 because of the cache: once it is forgotten, the same scan
  // runs java again and the log reaches 2.
  forget_java_scan();
  scan_java_installs();
  EXPECT_EQ(test::count_lines(log), 2u);
}

TEST_F(JavaDiscovery, ChosenJavaTakesTheScannedLabelElseChosen) {
  TempDir dir;
  const auto log = dir / "runs.log";
  const auto scanned = write_fake_jdk(dir, "home/.sdkman/candidates/java/21", "21.0.1", log);
  const auto elsewhere = write_fake_jdk(dir, "picked/jdk", "17.0.4", log);
  test::ScopedEnv home("HOME", (dir / "home").string());
  test::ScopedEnv java_home("JAVA_HOME", std::nullopt);

  EXPECT_FALSE(chosen_java());  // automatic

  // The spaces and the tab around the path are ignored. This JDK lies outside the searched places,
  // so it gets the "chosen" label.
  set_chosen_java_home("  " + elsewhere.string() + "\t");
  auto picked = chosen_java();
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->source, kJavaFromChosen);
  EXPECT_EQ(picked->major, 17u);

  // The scan lists resolved homes, so the resolved path is used to match its entry and take over
  // the sdkman label.
  set_chosen_java_home(fs::canonical(scanned).string());
  picked = chosen_java();
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->source, kJavaFromSdkman);

  set_chosen_java_home((dir / "empty").string());
  EXPECT_FALSE(chosen_java());

  // A no-break space counts as blank too, so this setting names no folder and gives no Java.
  set_chosen_java_home(" \u00a0 ");
  EXPECT_FALSE(chosen_java());
}

// The JDKs actually installed under /usr/lib/jvm, when there are any.
TEST_F(JavaDiscovery, FindsTheRealJdksOfThisMachine) {
  JavaSearchPlaces places;
  places.installed_roots = {"/usr/lib/jvm"};
  const auto found = scan_java_places(places);
  if (found.empty()) GTEST_SKIP() << "no JDK under /usr/lib/jvm";
  // The versions depend on the machine, so the loop checks the rules of the list instead: resolved
  // homes, a keytool in each, no home twice, and majors that never rise from one entry to the
  // next.
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].source, kJavaFromInstalled);
    EXPECT_TRUE(fs::is_regular_file(found[i].home / "bin" / "keytool"));
    EXPECT_GE(found[i].major, 8u);
    EXPECT_EQ(found[i].home, fs::canonical(found[i].home));
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(found[i].home, found[j].home);
    if (i > 0) {
      EXPECT_GE(found[i - 1].major, found[i].major);
    }
  }
}

}  // namespace
}  // namespace mq
