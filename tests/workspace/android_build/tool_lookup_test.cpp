/*
 * Environment variables and small files are set up to steer the lookup of dx and the Android SDK,
 * while the two version parsers get their text directly. The lookups show which source wins and
 * what remains as fallback; the tables show how strictly the version text is read.
 */
#include "src/workspace/android_build/tool_lookup.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(FindDx, PrefersTheCargoBinFolderOnlyWhenItHoldsTheProgram) {
  TempDir dir;
  dir.write("profile/.cargo/bin/dx", "#!/bin/sh\n");
  ScopedEnv home("HOME", (dir / "profile").string());
  {
    ScopedEnv cargo("CARGO_HOME", std::nullopt);
    EXPECT_EQ(find_dx(), dir / "profile/.cargo/bin/dx");
  }
  {
    // CARGO_HOME wins even when its bin folder lacks dx.
    ScopedEnv cargo("CARGO_HOME", (dir / "cargo").string());
    // The bare name leaves the search to PATH; the dx under HOME is not considered once CARGO_HOME
    // is set.
    EXPECT_EQ(find_dx(), fs::path("dx"));
    dir.write("cargo/bin/dx", "");
    // An empty file is enough, as its content is not looked at.
    EXPECT_EQ(find_dx(), dir / "cargo/bin/dx");
  }
  {
    ScopedEnv cargo("CARGO_HOME", std::nullopt);
    fs::remove(dir / "profile/.cargo/bin/dx");
    fs::create_directories(dir / "profile/.cargo/bin/dx");  // a folder does not count
    EXPECT_EQ(find_dx(), fs::path("dx"));
  }
}

TEST(FindAndroidSdk, PassesOverEmptyVariables) {
  // HOME matters only in the last block, where neither variable gives a folder and the default
  // below HOME is used.
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv a("ANDROID_HOME", "");
    ScopedEnv b("ANDROID_SDK_ROOT", "/opt/sdk-root");
    EXPECT_EQ(find_android_sdk(), fs::path("/opt/sdk-root"));
  }
  {
    ScopedEnv a("ANDROID_HOME", "/opt/android-home");
    ScopedEnv b("ANDROID_SDK_ROOT", "/opt/sdk-root");
    EXPECT_EQ(find_android_sdk(), fs::path("/opt/android-home"));
  }
  {
    ScopedEnv a("ANDROID_HOME", std::nullopt);
    ScopedEnv b("ANDROID_SDK_ROOT", "");
    EXPECT_EQ(find_android_sdk(), fs::path("/home/someone/Android/Sdk"));
  }
}

TEST(DioxusVersionInLock, Table) {
  struct Case {
    std::string_view lock;
    std::optional<std::string> version;
  };
  // The version must stand on the line directly after the exact name, though indentation and CRLF
  // are accepted. With a source line in between there is no result, and of two complete entries
  // the first one counts.
  const Case cases[] = {
      {"[[package]]\nname = \"dioxus\"\nversion = \"0.7.1\"\n", "0.7.1"},
      {"[[package]]\r\n  name = \"dioxus\"\r\n  version = \"0.7.1\"\r\n", "0.7.1"},
      {"name = \"dioxus-core\"\nversion = \"0.7.1\"\n", std::nullopt},
      {"name = \"dioxus\"\nsource = \"registry\"\nversion = \"0.7.1\"\n", std::nullopt},
      {"name = \"dioxus\"\n", std::nullopt},
      {"name = \"dioxus\"\nversion = \"0.6.0\"\nname = \"dioxus\"\nversion = \"0.7.0\"\n", "0.6.0"},
      // The first dioxus entry decides even when its version line is missing.
      {"name = \"dioxus\"\nchecksum = \"x\"\nname = \"dioxus\"\nversion = \"0.7.0\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dioxus_version_in_lock(c.lock), c.version) << c.lock;
}

TEST(ParseDxVersion, Table) {
  struct Case {
    std::optional<std::string> output;
    DxVersion expected;
  };
  // The text is split into words at any white space, line breaks included. The first word must be
  // exactly "dioxus", in lower case, and the second is then the version. Otherwise the first word
  // is reported as another tool, also when "dioxus" stands alone; no words or no output means not
  // found.
  const Case cases[] = {
      {"dioxus 0.7.1 (abc123)\n", DioxusCli{"0.7.1"}},
      {"\n  dioxus\n0.7.1\nabc\n", DioxusCli{"0.7.1"}},
      {"Dioxus 0.7.1", DxOtherTool{"Dioxus"}},
      {"dioxus", DxOtherTool{"dioxus"}},
      {"dx-tool version 3", DxOtherTool{"dx-tool"}},
      {" \t\n", DxNotFound{}},
      {std::nullopt, DxNotFound{}},
      {"dioxus\u00A00.7.2", DioxusCli{"0.7.2"}},  // no-break space separates words too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_dx_version(c.output), c.expected) << c.output.value_or("<none>");
  }
}

}  // namespace
}  // namespace mq
