/*
 * Runs scaffold_project in temporary folders and compares what lands on disk with expected text:
 * whole files for one iOS project, then fragments for each platform choice and for values that
 * need escaping. Other cases pass a bad slug, a bundle ID the plist cannot hold or a path already
 * taken, and read the returned Status together with which files exist, which shows how far the
 * steps got. The last case hands the folder to the identity and build number scans, holding writer
 * and readers to the same formats.
 */
#include "src/picker/scaffold.h"

#include "src/core/escape.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/mod/scan_identity.h"
#include "src/workspace/mod/scan_versions.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// Compared byte for byte: the file must start without a blank line and end with a newline, as this
// raw string does. Only the slug appears here, not the display name.
constexpr std::string_view kCargoIos = R"([package]
name = "myapp"
version = "0.1.0"
edition = "2021"

[dependencies]
dioxus = { version = "0.6", features = ["mobile"] }
)";

// The slug fills the application name, while the display name "My App" goes to both the page title
// and the bundle name.
constexpr std::string_view kDioxusIos = R"([application]
name = "myapp"
default_platform = "mobile"

[web.app]
title = "My App"

[web.resource]
style = []
script = []

[bundle]
identifier = "com.example.myapp"
publisher = "Ortavela"
icon = ["assets/icon.png"]
name = "My App"
)";

constexpr std::string_view kMainRs = R"(use dioxus::prelude::*;

fn main() {
    dioxus::launch(App);
}

#[component]
fn App() -> Element {
    rsx! {
        div {
            h1 { "My App" }
            p { "Hello, world!" }
        }
    }
}
)";

constexpr std::string_view kEntitlements =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\n"
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>application-identifier</key>\n"
    "\t<string>com.example.myapp</string>\n"
    "\t<key>get-task-allow</key>\n"
    "\t<false/>\n"
    "</dict>\n"
    "</plist>\n";

TEST(Scaffold, IosProjectGoldenFiles) {
  TempDir tmp;
  // The parent folder does not exist yet either.
  const fs::path dir = tmp / "parent" / "myapp";
  ASSERT_TRUE(
      scaffold_project(dir, "My App", "myapp", "com.example.myapp", PlatformType::Ios).ok());

  EXPECT_EQ(slurp(dir / "Cargo.toml"), kCargoIos);
  EXPECT_EQ(slurp(dir / "Dioxus.toml"), kDioxusIos);
  EXPECT_EQ(slurp(dir / "src" / "main.rs"), kMainRs);
  EXPECT_EQ(slurp(dir / ".gitignore"), "/target\nmarquelind.json\n.env\n");
  EXPECT_EQ(slurp(dir / "Entitlements.plist"), kEntitlements);
  EXPECT_EQ(slurp(dir / "build_number.txt"), "1\n");
  EXPECT_TRUE(fs::is_directory(dir / "assets"));
  EXPECT_TRUE(fs::is_empty(dir / "assets"));
  EXPECT_FALSE(fs::exists(dir / kProjectFileName));
}

TEST(Scaffold, PlatformChoices) {
  struct Case {
    PlatformType platform;
    std::string_view features;
    std::string_view platform_word;
    // True where both Entitlements.plist and build_number.txt must exist; false means both must be
    // absent.
    bool ios_files;
  };
  // iOS alone and Android alone give the same two texts, so only ios_files tells them apart.
  // Choosing both adds "router" to the features but leaves the platform word at "mobile".
  for (const Case& c :
       {Case{PlatformType::Desktop, R"(["desktop"])", "desktop", false},
        Case{PlatformType::Ios, R"(["mobile"])", "mobile", true},
        Case{PlatformType::Android, R"(["mobile"])", "mobile", false},
        Case{PlatformType::IosAndroid, R"(["mobile", "router"])", "mobile", true}}) {
    TempDir tmp;
    const fs::path dir = tmp / "app";
    ASSERT_TRUE(scaffold_project(dir, "App", "app", "com.example.app", c.platform).ok());
    const std::string label(platform_type_text(c.platform));
    // The closing brace and line end are part of the search, so a longer feature list cannot pass:
    // the text for ["mobile"] is not found in a file with ["mobile", "router"].
    EXPECT_NE(
        slurp(dir / "Cargo.toml")
            .find("dioxus = { version = \"0.6\", features = " + std::string(c.features) + " }\n"),
        std::string::npos)
        << label;
    EXPECT_NE(slurp(dir / "Dioxus.toml")
                  .find("default_platform = \"" + std::string(c.platform_word) + "\"\n"),
              std::string::npos)
        << label;
    EXPECT_EQ(fs::exists(dir / "Entitlements.plist"), c.ios_files) << label;
    EXPECT_EQ(fs::exists(dir / "build_number.txt"), c.ios_files) << label;
  }
}

TEST(Scaffold, KeepsExistingGitignore) {
  TempDir tmp;
  tmp.write("app/.gitignore", "node_modules\n");
  ASSERT_TRUE(
      scaffold_project(tmp / "app", "App", "app", "com.example.app", PlatformType::Android).ok());
  // The whole text is compared, so an existing file is neither replaced nor extended with /target
  // and the other entries.
  EXPECT_EQ(slurp(tmp / "app" / ".gitignore"), "node_modules\n");
}

TEST(Scaffold, FileInPlaceOfSrcFailsBeforeWritingAnything) {
  TempDir tmp;
  tmp.write("app/src", "not a folder");
  const Status s =
      scaffold_project(tmp / "app", "App", "app", "com.example.app", PlatformType::Ios);
  ASSERT_FALSE(s.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The next check
  // wants some text after the prefix, the cause, whose wording is left open.
  EXPECT_EQ(s.error().rfind("Cannot create src/: ", 0), 0u) << s.error();
  EXPECT_GT(s.error().size(), std::string_view("Cannot create src/: ").size());
  // None of these may exist, which fixes src/ as an earlier step than assets, Cargo.toml and
  // .gitignore.
  EXPECT_FALSE(fs::exists(tmp / "app" / "assets"));
  EXPECT_FALSE(fs::exists(tmp / "app" / "Cargo.toml"));
  EXPECT_FALSE(fs::exists(tmp / "app" / ".gitignore"));
}

TEST(Scaffold, LaterStepFailureKeepsEarlierFiles) {
  TempDir tmp;
  // A folder where Dioxus.toml should go: Cargo.toml is written, the rest is not.
  fs::create_directories(tmp / "app" / "Dioxus.toml");
  const Status s =
      scaffold_project(tmp / "app", "App", "app", "com.example.app", PlatformType::Ios);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("Cannot write Dioxus.toml: ", 0), 0u) << s.error();
  // A failed step stops the run but does not undo it: the file written before it stays.
  EXPECT_TRUE(fs::exists(tmp / "app" / "Cargo.toml"));
  EXPECT_FALSE(fs::exists(tmp / "app" / "src" / "main.rs"));
  EXPECT_FALSE(fs::exists(tmp / "app" / "build_number.txt"));
}

TEST(Scaffold, RefusesSlugThatIsNotOneFolderName) {
  // ".." and "../escape" climb out, "a/b" nests, "." names the folder itself and "my app" holds a
  // space.
  for (std::string_view slug : {"../escape", "a/b", "..", ".", "my app"}) {
    TempDir tmp;
    const Status s = scaffold_project(tmp / "parent" / "x", "App", slug, "com.example.app",
                                      PlatformType::Android);
    ASSERT_FALSE(s.ok()) << slug;
    EXPECT_NE(s.error().find("Project Slug"), std::string::npos) << s.error();
    // Looking at the parent rather than x shows that the slug is checked before any folder is
    // created.
    EXPECT_FALSE(fs::exists(tmp / "parent")) << slug;
  }
}

// The entitlements plist cannot hold a control character: the scaffold refuses
// before it creates anything, for iOS; without iOS there is no plist to hold it.
TEST(Scaffold, RefusesABundleIdThePlistCannotHold) {
  TempDir tmp;
  const Status s =
      scaffold_project(tmp / "parent" / "x", "App", "x", "com.ex\x01", PlatformType::Ios);
  EXPECT_EQ(s.error(),
            "The iOS Bundle ID cannot go into Entitlements.plist: it holds the control character "
            "U+0001, which an "
            "XML file cannot hold");
  EXPECT_FALSE(fs::exists(tmp / "parent"));
  EXPECT_TRUE(
      scaffold_project(tmp / "parent" / "y", "App", "y", "com.ex\x01", PlatformType::Android).ok());
}

TEST(Scaffold, EscapesValuesForEachFormat) {
  TempDir tmp;
  const fs::path dir = tmp / "app";
  ASSERT_TRUE(
      scaffold_project(dir, R"(Say "hi" {x} \ ok)", "app", R"(com.ex&<a>)", PlatformType::Ios)
          .ok());
  const std::string dioxus = slurp(dir / "Dioxus.toml");
  // TOML escapes the quotes and the backslash but leaves braces alone; in the rsx text below,
  // single braces would mark an interpolated value, so {x} becomes {{x}}.
  EXPECT_NE(dioxus.find(R"(title = "Say \"hi\" {x} \\ ok")"), std::string::npos) << dioxus;
  EXPECT_NE(dioxus.find(R"(identifier = "com.ex&<a>")"), std::string::npos) << dioxus;
  EXPECT_NE(slurp(dir / "src" / "main.rs").find(R"(h1 { "Say \"hi\" {{x}} \\ ok" })"),
            std::string::npos);
  EXPECT_NE(slurp(dir / "Entitlements.plist").find("\t<string>com.ex&amp;&lt;a&gt;</string>\n"),
            std::string::npos);
}

TEST(Scaffold, EscapeTables) {
  // The toml and rsx columns include the surrounding quotes; xml is the bare text without them.
  struct Case {
    std::string_view in, toml, rsx, xml;
  };
  for (const Case& c : {
           Case{"plain", R"("plain")", R"("plain")", "plain"},
           Case{"a\"b", R"("a\"b")", R"("a\"b")", "a&quot;b"},
           Case{"a\\b", R"("a\\b")", R"("a\\b")", "a\\b"},
           Case{"{n}", R"("{n}")", R"("{{n}}")", "{n}"},
           Case{"tab\there", R"("tab\there")", R"("tab\there")", "tab&#9;here"},
           Case{"bell\x07", R"("bell\u0007")", R"("bell\u{7}")", "<refused>"},
           Case{"it's <b>&", R"("it's <b>&")", R"("it's <b>&")", "it&apos;s &lt;b&gt;&amp;"},
           Case{"Café", R"("Café")", R"("Café")", "Café"},
       }) {
    EXPECT_EQ(toml_quoted(c.in), c.toml) << c.in;
    EXPECT_EQ(rsx_text_literal(c.in), c.rsx) << c.in;
    const auto xml = xml_escaped(c.in);
    // An empty result is shown as "<refused>", which real output cannot equal because "<" comes
    // out as &lt;.
    EXPECT_EQ(xml ? *xml : "<refused>", c.xml) << c.in;
  }
}

// The scans that run when a project opens read the identity and the build number
// back from what the scaffold wrote.
TEST(Scaffold, ProjectScansReadTheScaffoldBack) {
  TempDir tmp;
  // Both variables point into the temporary folder, to keep settings lookups away from the real
  // home.
  test::ScopedEnv home("HOME", (tmp / "home").string());
  test::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
  const fs::path dir = tmp / "myapp";
  ASSERT_TRUE(
      scaffold_project(dir, "My App", "myapp", "com.example.myapp", PlatformType::IosAndroid).ok());

  ProjectState state = default_project_state();
  EXPECT_TRUE(sync_identity_from_files(state, dir));
  EXPECT_EQ(state.app_name, "My App");
  EXPECT_EQ(state.project_slug, "myapp");
  EXPECT_EQ(state.ios_bundle_id, "com.example.myapp");
  EXPECT_EQ(state.android_bundle_id, "com.example.myapp");

  Settings settings;
  sync_build_numbers_from_files(state, dir, settings);
  // build_number.txt holds the last build's number; the next build gets one more.
  EXPECT_EQ(state.ios_build_number, 2u);
}

}  // namespace
}  // namespace mq
