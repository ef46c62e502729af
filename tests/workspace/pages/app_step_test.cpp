// The App step and its Android package card over temporary projects, checking the
// project file on disk.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <string>
#include <vector>

#include "src/project/identifiers.h"
#include "src/project/project_file.h"
#include "src/workspace/pages/identifiers_card.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/consistency/consistency.h"
#include "tests/support/workspace_fixture.h"
#include "tests/workspace/pages/page_helpers.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Tests drive the whole step through its rendered page and then read the project file back, so
// they check what was saved and not just what is shown.
class AppStepTest : public test::WorkspaceTest {
 protected:
  // Can be called again within one test: it overwrites the project file and mounts the step
  // afresh. Writing comes first so that the mounted step finds the new project.
  void open(PlatformType platform, std::string android = "com.new.app") {
    ProjectState project;
    project.platform_type = platform;
    project.android_bundle_id = std::move(android);
    project.ios_bundle_id = "com.new.ios";
    write_project(project);
    mount([] { return ui::component(AppStep); });
  }
  // Labels come back in page order, so comparing the vectors checks the order of the rows as well
  // as their presence.
  std::vector<std::string> row_labels() {
    std::vector<std::string> labels;
    for (const ui::DomNode* n : host().find_all(".build-config-grid label.build-config-label")) {
      labels.push_back(n->text());
    }
    return labels;
  }
};

TEST_F(AppStepTest, RowsCardsAndHintFollowThePlatform) {
  struct Case {
    PlatformType platform;
    std::vector<std::string> rows;
    bool identifiers;
    std::string hint;
  };
  const std::string mobile =
      "Decides which bundles you build, which screenshot sizes you export and which stores you submit to.";
  const std::string desktop =
      "Desktop projects only use the screenshot steps \u2014 there is nothing to sign, build or submit here.";
  // The iOS and Android rows follow the platform independently, while the package card needs
  // Android: the iOS-only case expects three rows and no card, the combined one four rows and the
  // card.
  for (const Case& c : {Case{PlatformType::Desktop, {"App Name", "Project Slug"}, false, desktop},
                        Case{PlatformType::Ios, {"App Name", "Project Slug", "iOS Bundle ID"}, false, mobile},
                        Case{PlatformType::Android, {"App Name", "Project Slug", "Android Package"}, true, mobile},
                        Case{PlatformType::IosAndroid,
                             {"App Name", "Project Slug", "iOS Bundle ID", "Android Package"},
                             true,
                             mobile}}) {
    open(c.platform);
    const std::string name(platform_type_text(c.platform));
    EXPECT_EQ(row_labels(), c.rows) << name;
    // The card is looked for by its heading text in the whole page, as this step holds other cards
    // too.
    EXPECT_EQ(host().html().find("Android package across the project") != std::string::npos, c.identifiers) << name;
    EXPECT_NE(host().html().find("Source code"), std::string::npos) << name;
    EXPECT_EQ(host().find("p.platform-hint")->text(), c.hint) << name;
    EXPECT_NE(host().find(".logo-upload-row button.btn"), nullptr) << name;
    const auto active = host().find_all("button.platform-btn-active");
    ASSERT_EQ(active.size(), 1u);
  }
}

// Switching the platform turns the Android export off and hides its row, but the package name must
// survive in the file so that switching back does not lose it.
TEST_F(AppStepTest, SwitchingToIosKeepsTheAndroidPackageInTheFile) {
  open(PlatformType::IosAndroid);
  EXPECT_EQ(test::texts_of(host(), ".platform-selector button"),
            (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
  ASSERT_TRUE(test::click_text(host(), ".platform-selector button", "iOS"));
  const ProjectState saved = read_project();
  EXPECT_EQ(saved.platform_type, PlatformType::Ios);
  EXPECT_TRUE(saved.export_ios);
  EXPECT_FALSE(saved.export_android);
  EXPECT_EQ(saved.android_bundle_id, "com.new.app");
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"App Name", "Project Slug", "iOS Bundle ID"}));
  EXPECT_EQ(host().find(".platform-btn-active")->text(), "iOS");
}

TEST_F(AppStepTest, IdentityRowsSaveEachKeystroke) {
  open(PlatformType::IosAndroid);
  // Inputs are addressed by position. With both platforms shown, 0 is the app name, 1 the slug, 2
  // the iOS bundle ID and 3 the Android package, so a new or moved row shifts these numbers.
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 3, " com.typed.app"));
  // The leading blank is saved as typed; the field neither trims it nor treats it as a broken id.
  EXPECT_EQ(read_project().android_bundle_id, " com.typed.app");
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 1, "tovik"));
  EXPECT_EQ(read_project().project_slug, "tovik");
  EXPECT_EQ(host().find_all(".build-config-grid p.settings-hint")[1]->text(), "Lowercase dx slug, e.g. \"tovik\"");
}

TEST_F(AppStepTest, IdentifierFieldsKeepTheLastValidValueAndShowTheRule) {
  // Reads the page anew on each call, so the same lambda serves before and after every edit.
  auto errors = [&] { return test::texts_of(host(), ".build-config-grid p.hint-error"); };
  open(PlatformType::IosAndroid);
  ASSERT_EQ(read_project().android_bundle_id, "com.new.app");

  // The quotes, brackets and semicolon do not fit a package name, so the file keeps com.new.app
  // while the rule appears under the row.
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 3, "com.x\"; Runtime.getRuntime().exec(\"id\")"));
  EXPECT_EQ(read_project().android_bundle_id, "com.new.app");
  EXPECT_EQ(errors(), std::vector<std::string>{std::string(kAndroidPackageRule)});
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 2, "com..ios"));
  EXPECT_EQ(read_project().ios_bundle_id, "com.new.ios");
  // Both errors stand side by side, in row order: iOS comes first although the Android field went
  // wrong first.
  EXPECT_EQ(errors(), (std::vector<std::string>{std::string(kIosBundleIdRule), std::string(kAndroidPackageRule)}));

  // A valid id is saved and its error goes; a blank field clears the id.
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 3, "com.fixed_2.app"));
  EXPECT_EQ(read_project().android_bundle_id, "com.fixed_2.app");
  EXPECT_EQ(errors(), std::vector<std::string>{std::string(kIosBundleIdRule)});
  // Blank is not an invalid id but a way to clear it, so the empty string is saved over
  // com.new.ios and the last error goes.
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 2, ""));
  EXPECT_EQ(read_project().ios_bundle_id, "");
  EXPECT_TRUE(errors().empty());

  // A value written into the file by hand shows its rule from the start.
  open(PlatformType::Android, "com.x\"; val q = \"");
  EXPECT_EQ(errors(), std::vector<std::string>{std::string(kAndroidPackageRule)});
}

TEST_F(AppStepTest, TheIconPreviewAndItsRemoval) {
  const fs::path logo = project_dir().write("assets/icon.png", "png bytes");
  ProjectState project;
  // The path holds a blank and a two-byte UTF-8 letter to exercise the encoding of the preview
  // address.
  project.logo_path = "/x/a b/\xC3\xBC.png";
  write_project(project);
  mount([] { return ui::component(AppStep); });
  // The path is percent-encoded byte by byte, slashes included: "/" becomes %2F, the blank %20 and
  // the letter %C3%BC. The title below keeps the plain path for the reader.
  EXPECT_EQ(host().find("img.logo-thumb")->attr("src"), "/localimg/%2Fx%2Fa%20b%2F%C3%BC.png");
  EXPECT_EQ(host().find("img.logo-thumb")->attr("alt"), "Icon preview");
  EXPECT_EQ(host().find("span.logo-path")->attr("title"), "/x/a b/\xC3\xBC.png");

  // Swaps in a logo that really exists inside the project; with the made-up path above, the later
  // check that the file survives would prove nothing.
  ws().project.update([&](ProjectState& s) { s.logo_path = logo.string(); });
  host().settle();
  ASSERT_TRUE(host().click("button.btn-remove[aria-label=\"Remove icon\"]"));
  const ProjectState saved = read_project();
  // Removal clears logo_path alone: logo_dest still reads assets/icon.png and the image stays on
  // disk.
  EXPECT_FALSE(saved.logo_path.has_value());
  EXPECT_EQ(saved.logo_dest, "assets/icon.png");
  EXPECT_TRUE(fs::exists(logo));
  // Without a logo the row holds the button alone.
  EXPECT_EQ(host().find(".logo-preview"), nullptr);
  EXPECT_EQ(host().find_all(".logo-upload-row > *").size(), 1u);
}

// The Android package card over a project whose sources and .env name another package.
class IdentifiersCardTest : public test::WorkspaceTest {
 protected:
  // Mounts the card on its own, without the rest of the App step. The package is written as given,
  // blanks included, so tests can see how the card handles them.
  void open(std::string package) {
    ProjectState project;
    project.platform_type = PlatformType::Android;
    project.android_bundle_id = std::move(package);
    write_project(project);
    mount([] { return ui::component(IdentifiersCard); });
  }
  void write_stale_files() {
    project_dir().write("src/main.rs",
                        "const A: &str = \"https://play.google.com/store/apps/details?id=com.old.app\";\n"
                        "fn main() {}\n"
                        "const B: &str = \"market://details?id=com.old.app\";\n");
    project_dir().write(".env", "ANDROID_PACKAGE_NAME=com.old.app\n");
  }
};

TEST_F(IdentifiersCardTest, StaleNamesAreListedAndRewrittenEverywhere) {
  write_stale_files();
  // The blanks around the id are deliberate: the button text and the rewritten files below must
  // carry the trimmed com.new.app.
  open(" com.new.app ");
  EXPECT_EQ(host().find("h2")->text(), "Android package across the project");
  EXPECT_EQ(test::texts_of(host(), "li.check-bad .check-label"),
            (std::vector<std::string>(3, "Different package")));
  EXPECT_EQ(test::texts_of(host(), "li.check-bad .check-detail"),
            (std::vector<std::string>{"src/main.rs:1 \u2014 com.old.app", "src/main.rs:3 \u2014 com.old.app",
                                      ".env:1 \u2014 com.old.app"}));
  ASSERT_NE(host().find("p.hint.card-hint"), nullptr);
  EXPECT_EQ(host().find(".conn-test button")->text(), "Use com.new.app everywhere");

  ASSERT_TRUE(host().click(".conn-test button"));
  EXPECT_NE(test::slurp(folder() / "src/main.rs").find("details?id=com.new.app"), std::string::npos);
  EXPECT_EQ(test::slurp(folder() / "src/main.rs").find("com.old.app"), std::string::npos);
  // The whole file is compared, so the rewrite may swap the name but must leave the key and the
  // line ending alone.
  EXPECT_EQ(test::slurp(folder() / ".env"), "ANDROID_PACKAGE_NAME=com.new.app\n");
  EXPECT_EQ(test::texts_of(host(), "li .check-label"), std::vector<std::string>{"Code and .env agree"});
  EXPECT_EQ(host().find("li .check-detail")->text(),
            "Store links, data paths, overrides and Dioxus.toml all use com.new.app");
  // With nothing left to rewrite, the button goes along with the findings.
  EXPECT_EQ(host().find(".conn-test"), nullptr);
}

// After an id change the card claims nothing until every file it compares has
// been read again for the new id; then Dioxus.toml's old id shows.
TEST_F(IdentifiersCardTest, AnIdChangeIsCheckedAgainstEveryFileBeforeTheCardAgrees) {
  project_dir().write("Dioxus.toml", "[bundle]\nidentifier = \"com.old.app\"\n");
  project_dir().write("src/main.rs", "const A: &str = \"details?id=com.old.app\";\n");
  // The scan for the new id waits for the test, so the test sees the card meanwhile.
  auto gate = std::make_shared<std::promise<void>>();
  // A shared future lets the copied callback wait more than once, as a second scan for the same id
  // would need; a plain future can neither be copied nor be read twice.
  std::shared_future<void> opened = gate->get_future().share();
  // Holds back only the scan for com.new.app and passes the rest to the real check, so opening
  // with com.old.app completes normally.
  services().checks.package_findings = [opened](const fs::path& dir, std::string_view package) {
    if (package == "com.new.app") opened.wait();
    return check_android_package(dir, package);
  };
  open("com.old.app");
  // Every file names the old id and so does the project, so the card starts out agreeing. That is
  // the claim that must vanish as soon as the id changes.
  EXPECT_EQ(test::texts_of(host(), "li .check-label"), std::vector<std::string>{"Code and .env agree"});

  ws().set_text_field(&ProjectState::android_bundle_id, "com.new.app");
  // Runs the work that is ready while the gate is still shut, which lets the card be seen in its
  // waiting state.
  host().executor().run_ready();
  EXPECT_EQ(host().find("li.check-ok"), nullptr) << "no claim about the new id before its scan";
  EXPECT_EQ(host().find("li .check-label")->text(), "Checking the project's files for com.new.app\u2026");

  gate->set_value();
  // Waits for the id that was checked rather than for findings, since it shows that the results
  // belong to com.new.app and are not left over from the old id.
  ASSERT_TRUE(advance_until([&] { return ws().package_checked.peek() == "com.new.app"; }));
  host().settle();
  EXPECT_EQ(test::texts_of(host(), "li.check-bad .check-detail"),
            (std::vector<std::string>{"src/main.rs:1 \u2014 com.old.app", "Dioxus.toml:2 \u2014 com.old.app"}));
  ASSERT_TRUE(host().click(".conn-test button"));
  ASSERT_TRUE(advance_until([&] { return ws().package_findings.peek().empty(); }));
  EXPECT_EQ(test::slurp(folder() / "Dioxus.toml"), "[bundle]\nidentifier = \"com.new.app\"\n");
}

TEST_F(IdentifiersCardTest, ABlankPackageHidesTheCard) {
  // (No .env here: opening the project would take its package name from it.)
  project_dir().write("src/main.rs", "const A: &str = \"details?id=com.old.app\";\n");
  // A package of blanks counts as none, so the card stays away even though a source file names
  // one.
  open("   ");
  EXPECT_EQ(host().find(".card"), nullptr);
}

TEST_F(IdentifiersCardTest, AFailedRewriteShowsItsErrorAndTheFindingsStay) {
  // A source file that is a link out of the project: the rewrite refuses to write
  // through it, before touching any file.
  const test::TempDir elsewhere;
  // The real file lives in a second temporary folder, so the link made below leads out of the
  // project.
  const fs::path outside = elsewhere.write("shared.rs", "const A: &str = \"details?id=com.old.app\";\n");
  project_dir().write(".env", "ANDROID_PACKAGE_NAME=com.old.app\n");
  fs::create_directories(folder() / "src");
  fs::create_symlink(outside, folder() / "src" / "shared.rs");
  open("com.new.app");
  // The scan does read through the link: one finding comes from shared.rs and one from .env.
  ASSERT_EQ(host().find_all("li.check-bad").size(), 2u);
  ASSERT_TRUE(host().click(".conn-test button"));
  ASSERT_NE(host().find(".publish-error"), nullptr);
  EXPECT_NE(host().find(".publish-error")->text().find("outside the project"), std::string::npos)
      << host().find(".publish-error")->text();
  EXPECT_EQ(host().find_all("li.check-bad").size(), 2u);
  EXPECT_EQ(test::slurp(outside), "const A: &str = \"details?id=com.old.app\";\n");
  // The .env could have been rewritten on its own, so finding it untouched shows that the refusal
  // comes before the first write and no half-done rename is left.
  EXPECT_EQ(test::slurp(folder() / ".env"), "ANDROID_PACKAGE_NAME=com.old.app\n");
}

}  // namespace
}  // namespace mq
