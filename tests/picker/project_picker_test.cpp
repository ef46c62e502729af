// The start screen: the derived slug and bundle id, the new-project form with its
// checks and what it writes, the folder dialogs, and the recent projects.
#include "src/picker/project_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/app/window.h"
#include "src/core/assets.h"
#include "src/core/base64url.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/image.h"
#include "src/project/identifiers.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "ui/headless.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Letters and numbers of any script survive, as do underscores; spaces, hyphens, dots and symbols
// go. Case is left alone here: "My App 2" gives "MyApp2", and a name made of symbols gives an
// empty string, which callers have to be ready for.
TEST(IdentifierFromName, KeepsUnicodeLettersNumbersAndUnderscores) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"My App 2", "MyApp2"},
      {"Café-Bar!", "CaféBar"},
      {"!@#$%^&*()-+=.,", ""},
      {"€ ★ ✓", ""},
      {"snake_case.name", "snake_casename"},
      {"東京 アプリ", "東京アプリ"},
      {"Ünïcødé", "Ünïcødé"},
      {"x²½", "x²½"},  // numbers of any kind
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(identifier_from_name(c.in), c.out) << c.in;
}

// The slug is the filtered name in lower case, so "Café-Bar!" becomes "cafébar", accent included.
// A name with nothing to keep, such as "?!", gives an empty slug, and the bundle id then falls
// back to com.company.app instead of ending in a bare dot.
TEST(DerivedSlug, LowerCasesThenFilters) {
  struct Case {
    std::string name, slug, bundle;
  };
  const Case cases[] = {
      {"My App 2", "myapp2", "com.ortavela.myapp2"},
      {"Café-Bar!", "cafébar", "com.ortavela.cafébar"},
      {"?!", "", "com.company.app"},
      {"  Weather Pro  ", "weatherpro", "com.ortavela.weatherpro"},
      {"STRASSE", "strasse", "com.ortavela.strasse"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derived_slug(c.name), c.slug) << c.name;
    EXPECT_EQ(default_bundle_id(derived_slug(c.name)), c.bundle) << c.name;
  }
}

// Reads the size straight from the PNG header: an 8-byte signature, then the IHDR chunk's 4-byte
// length and 4-byte type, so the width starts at byte 16 and the height at byte 20.
TEST(LogoDataUrl, IsA112PixelPng) {
  const std::string& url = logo_data_url();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  std::string b64 = url.substr(prefix.size());
  EXPECT_EQ(b64.size() % 4, 0u);  // padded
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  // A data URL carries standard base64, while the decoder at hand is the base64url one. The two
  // alphabets differ in two characters, + and / against - and _, so swapping those and dropping
  // the padding is the whole conversion.
  for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
  auto png = base64url_decode(b64);
  ASSERT_TRUE(png) << png.error();
  // The height occupies bytes 20 to 23, so anything shorter than 24 bytes would be read past its
  // end below.
  ASSERT_GE(png->size(), 24u);
  // Compared from index 1 because a PNG signature opens with the non-text byte 0x89.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  // Joins four bytes, most significant first. Each goes through unsigned char because a plain char
  // may be signed, and a byte of 0x80 or more would then spread ones over the higher bits. The
  // bytes 0, 0, 0, 112 give 112.
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 2])) << 8 |
           static_cast<unsigned char>((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), 112u);
  EXPECT_EQ(be32(20), 112u);
}

// The kept logo is the window icon as drawn now: a changed icon needs a new file.
TEST(LogoDataUrl, IsTheWindowIconEnlarged) {
  RgbaImage icon(kIconSide, kIconSide);
  icon.pixels = window_icon_pixels();
  // The same filter and target size as the kept file must be used here, since the pixels are
  // compared for exact equality with no tolerance.
  auto expected = resize_lanczos3(icon, 112, 112);
  ASSERT_TRUE(expected) << expected.error();
  auto kept = decode_image(asset("logo.png"));
  ASSERT_TRUE(kept) << kept.error();
  // The sizes are asserted first, so a wrong size is reported as such and not as a pixel mismatch.
  ASSERT_EQ(kept->width, 112u);
  ASSERT_EQ(kept->height, 112u);
  EXPECT_TRUE(kept->pixels == expected->pixels)
      << "assets/logo.png is not the window icon enlarged to 112 px: write encode_png of the enlargement there";
}

// The picker under a settings signal of the test's own, with its open callback
// recording the folders it was handed.
struct Picker {
  // Carries just the address of the harness. Equality therefore compares addresses, and the props
  // of one Picker are equal however much its recorded state has changed.
  struct Props {
    Picker* t = nullptr;
    bool operator==(const Props&) const = default;
  };
  // The settings signal has to be provided before ProjectPicker is placed beneath it, because the
  // picker finds its settings through that context and not through its props.
  static ui::Node Root(const Props& p) {
    ui::provide_context(SettingsSignal(ui::use_signal(p.t->settings)));
    return ui::component(ProjectPicker, ProjectPickerProps{[t = p.t](const fs::path& f) { t->opened.push_back(f); }});
  }

  explicit Picker(Settings s = default_settings()) : settings(std::move(s)) {
    // From here on the mounted tree and the open callback hold this object's address, so a Picker
    // must stay where it was constructed: neither copied nor moved.
    host.mount(ui::component(Root, Props{this}));
  }

  // The button is a toggle: with the form already showing it reads "Cancel", and a second call
  // closes the form. As in the other helpers, a failed ASSERT leaves only the helper, and the
  // calling test runs on.
  void open_form() { ASSERT_TRUE(host.click(".picker-new-btn")); }
  // The answer must be in place before the click that opens the dialog. It is taken away
  // afterwards so that a later dialog in the same test does not receive this folder too.
  void choose_parent(const fs::path& folder) {
    host.set_dialog_responder([folder](const ui::FileDialog&) { return std::vector<std::string>{folder.string()}; });
    ASSERT_TRUE(host.click(".folder-pick-row .btn"));
    host.set_dialog_responder({});
  }
  // The fields, found by their placeholders (the slug's and the bundle id's follow the name).
  void type_name(const std::string& text) { ASSERT_TRUE(host.input("input[placeholder=\"My App\"]", text)); }
  // The slug field is looked up by its placeholder, which is derived from the name, so app_name
  // must already hold what was typed. For "Weather" the field searched for is the one showing
  // "weather".
  void type_slug(const std::string& text) {
    ASSERT_TRUE(host.input(input_with_placeholder(derived_slug(app_name)), text));
    slug = text;
  }
  // The bundle id's placeholder follows the trimmed slug if one was typed and the derived slug
  // otherwise: " My-App " leads to com.ortavela.My-App. This has to run after type_slug, or the
  // lookup uses a placeholder that is no longer shown.
  void type_bundle(const std::string& text) {
    std::string shown(trim(slug));
    ASSERT_TRUE(host.input(input_with_placeholder(default_bundle_id(shown.empty() ? derived_slug(app_name) : shown)),
                           text));
  }
  static std::string input_with_placeholder(const std::string& placeholder) {
    return "input[placeholder=\"" + placeholder + "\"]";
  }
  // Name, slug, bundle id is a fixed order, because each later field is found through the values
  // before it. An empty slug or bundle argument means that the field is not touched, which leaves
  // its placeholder in force.
  void fill(const std::string& name, const std::string& slug_text = "", const std::string& bundle = "") {
    type_name(name);
    app_name = name;
    if (!slug_text.empty()) type_slug(slug_text);
    if (!bundle.empty()) type_bundle(bundle);
  }
  // The platform buttons share one class, so the wanted one is picked by its label and the click
  // is sent to that very node. Sending an event directly needs the settle call after it, so that
  // the checks that follow see the updated screen.
  void choose_platform(const std::string& label) {
    for (const ui::DomNode* b : host.find_all(".platform-selector > .platform-btn")) {
      if (b->text() != label) continue;
      ASSERT_TRUE(host.runtime().dispatch_event(b->id(), ui::Event{"click", "", ""}));
      host.settle();
      return;
    }
    // Reached only when no label matched, since a match returns from inside the loop.
    FAIL() << "no platform button " << label;
  }
  void create() { ASSERT_TRUE(host.click(".new-project-panel > .btn-primary")); }
  // A missing message element reads as an empty string, so comparing with "" is how the tests
  // state that no error is shown.
  std::string error() const {
    const ui::DomNode* n = host.find(".new-project-error");
    return n ? n->text() : "";
  }
  std::vector<std::string> texts(std::string_view selector) const {
    std::vector<std::string> out;
    for (const ui::DomNode* n : host.find_all(selector)) out.push_back(n->text());
    return out;
  }

  // Declared before host because Root reads it while the constructor mounts the tree.
  Settings settings;
  std::vector<fs::path> opened;
  // What was last typed as the name, kept to work out the placeholders. Code that calls type_name
  // directly must update it by hand, as only fill does so itself.
  std::string app_name;
  std::string slug;
  // Last on purpose: members are destroyed in reverse order, so the tree and its callback go
  // before the settings and the opened list they point to.
  ui::TestHost host;
};

// Each test gets a fresh home and configuration folder, so settings on the developer's machine
// neither affect the results nor get changed.
class PickerTest : public test::SeamResetTest {
 protected:
  // Must precede the two variables below, whose values are built from its path.
  TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
  // Separate from home, so a listing of it shows what the picker wrote and no configuration files.
  TempDir parent;
};

// Directories are listed as well as files, so a stray empty folder is noticed. The result is
// sorted because directory iteration has no promised order, and a missing folder gives the same
// empty list as an empty one.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PickerTest, ShowsTheScreenAndTheFormAsGiven) {
  Picker p;
  const ui::DomNode* img = p.host.find(".picker-screen > .picker-inner > .picker-logo > img.picker-logo-mark");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->attr("src"), logo_data_url());
  // The attribute comes back as an optional, so this asks for an alt that is present and empty; a
  // missing one would not compare equal.
  EXPECT_EQ(img->attr("alt"), "");
  EXPECT_EQ(p.host.find(".picker-logo > div > h1")->text(), "Marquelind");
  EXPECT_EQ(p.host.find(".picker-logo > div > p.picker-subtitle")->text(), "App Store & Play Store screenshot generator");
  const ui::DomNode* new_btn = p.host.find(".picker-actions > button.picker-new-btn");
  EXPECT_EQ(new_btn->attr("class"), "btn btn-primary picker-new-btn");
  EXPECT_EQ(new_btn->text(), "New Project…");
  EXPECT_EQ(p.host.find(".picker-new-btn svg.icon[viewBox=\"0 0 24 24\"][aria-hidden=true] path")->attr("d"),
            "M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z");
  EXPECT_EQ(p.host.find(".picker-actions > button.picker-open-btn")->attr("class"), "btn picker-open-btn");
  EXPECT_EQ(p.host.find(".picker-open-btn")->text(), "📂  Open Existing…");
  // With the default settings there is neither a form nor a recent-projects block, not even an
  // empty one.
  EXPECT_EQ(p.host.find(".new-project-panel"), nullptr);
  EXPECT_EQ(p.host.find(".picker-recents"), nullptr);

  p.open_form();
  EXPECT_EQ(p.host.find(".picker-new-btn")->attr("class"), "btn picker-new-btn");
  EXPECT_EQ(p.host.find(".picker-new-btn")->text(), "Cancel");
  std::vector<std::string> close_paths;
  for (const ui::DomNode* n : p.host.find_all(".picker-new-btn path")) close_paths.push_back(n->attr("d").value_or(""));
  EXPECT_EQ(close_paths, (std::vector<std::string>{"M18 6L6 18", "M6 6l12 12"}));
  EXPECT_EQ(p.texts(".picker-inner > .new-project-panel > h3.new-project-title"),
            std::vector<std::string>{"Create New Project"});
  EXPECT_EQ(p.texts(".new-project-panel > .build-config-field > label.build-config-label"),
            (std::vector<std::string>{"App Name", "Project Slug", "Bundle ID", "Platform", "Location"}));
  EXPECT_EQ(p.texts(".build-config-field > p.settings-hint"),
            (std::vector<std::string>{"Lowercase identifier — leave blank to auto-derive from App Name",
                                      "Leave blank for com.ortavela.<slug>"}));
  EXPECT_EQ(p.texts(".platform-selector > button.platform-btn"),
            (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
  // Comparing the whole list also proves that no second button is marked active.
  EXPECT_EQ(p.texts(".platform-btn.platform-btn-active"), std::vector<std::string>{"iOS + Android"});
  EXPECT_EQ(p.texts(".folder-pick-row > span.folder-pick-hint"), std::vector<std::string>{"No folder selected"});
  EXPECT_EQ(p.texts(".folder-pick-row > button.btn"), std::vector<std::string>{"Choose Folder…"});
  EXPECT_EQ(p.texts(".new-project-panel > button.btn.btn-primary"), std::vector<std::string>{"Create Project"});
  std::vector<std::string> plus_paths;
  for (const ui::DomNode* n : p.host.find_all(".new-project-panel > .btn-primary path")) {
    plus_paths.push_back(n->attr("d").value_or(""));
  }
  EXPECT_EQ(plus_paths, (std::vector<std::string>{
                            "M21 19a2 2 0 01-2 2H5a2 2 0 01-2-2V5a2 2 0 012-2h4.5l2 3H19a2 2 0 012 2z",
                            "M12 11.5v5", "M9.5 14h5"}));
  p.choose_platform("iOS");
  EXPECT_EQ(p.texts(".platform-btn.platform-btn-active"), std::vector<std::string>{"iOS"});
}

// In the last case the typed slug, trimmed but with its capitals kept, shapes the bundle id's
// placeholder, while the slug's own placeholder still comes from the name. For "?!" the slug
// placeholder is empty and the bundle id shows the general fallback.
TEST_F(PickerTest, PlaceholdersFollowTheNameAndTheTypedSlug) {
  struct Case {
    std::string name, slug, slug_placeholder, bundle_placeholder;
  };
  const Case cases[] = {
      {"My App 2", "", "myapp2", "com.ortavela.myapp2"},
      {"Café-Bar!", "", "cafébar", "com.ortavela.cafébar"},
      {"?!", "", "", "com.company.app"},
      {"Weather", " My-App ", "weather", "com.ortavela.My-App"},
  };
  for (const Case& c : cases) {
    Picker p;
    p.open_form();
    p.fill(c.name, c.slug);
    const auto inputs = p.host.find_all(".new-project-panel input.text-input");
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0]->attr("value"), c.name);
    EXPECT_EQ(inputs[1]->attr("placeholder"), c.slug_placeholder) << c.name;
    EXPECT_EQ(inputs[2]->attr("placeholder"), c.bundle_placeholder) << c.name;
  }
}

TEST_F(PickerTest, RefusedFormsWriteNothing) {
  struct Case {
    std::string name, slug;
    bool parent;
    std::string error;
  };
  const std::string unsafe =
      "Project Slug may only contain letters A–Z and a–z, digits, dots, hyphens and underscores.";
  // The first row lacks both a name and a folder, which fixes the order: the name is complained
  // about first. ".." is made of permitted characters and is still refused, since as a folder name
  // it would mean the parent of the chosen location.
  const Case cases[] = {
      {"", "", false, "App Name is required."},
      {"   ", "", true, "App Name is required."},
      {"?!", "", true, "Could not derive a slug — please fill in Project Slug."},
      {"Weather", "", false, "Please choose a parent folder."},
      {"Weather", "../outside", true, unsafe},
      {"Weather", "a/b", true, unsafe},
      {"Weather", "..", true, unsafe},
      {"Weather", "my app", true, unsafe},
      {"Café-Bar!", "", true, unsafe},  // the derived "cafébar" is no safe folder name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.slug);
    Picker p;
    p.open_form();
    // This folder does not exist yet, so the empty listing at the end also proves that a refused
    // form does not create the chosen location.
    if (c.parent) p.choose_parent(parent.path() / "projects");
    p.fill(c.name, c.slug);
    p.create();
    EXPECT_EQ(p.error(), c.error);
    EXPECT_TRUE(p.opened.empty());
    EXPECT_NE(p.host.find(".new-project-panel"), nullptr);
    EXPECT_EQ(listing(parent.path()), std::vector<std::string>{});
  }
}

TEST_F(PickerTest, CreatesTheProjectAndOpensIt) {
  Picker p;
  p.open_form();
  p.choose_parent(parent.path() / "not yet");  // made with the project folder
  EXPECT_EQ(p.texts(".folder-pick-path"), std::vector<std::string>{(parent.path() / "not yet").string()});
  // The blanks around the name are dropped from the stored app name too, while its inner space is
  // lost only in the slug: "Weather Pro" is kept and the folder is "weatherpro".
  p.fill("  Weather Pro  ");
  p.create();
  EXPECT_EQ(p.error(), "");
  const fs::path folder = parent.path() / "not yet" / "weatherpro";
  EXPECT_EQ(p.opened, std::vector<fs::path>{folder});
  EXPECT_EQ(p.host.find(".new-project-panel"), nullptr);
  ASSERT_TRUE(fs::exists(folder / "Cargo.toml"));
  ASSERT_TRUE(fs::exists(folder / "Entitlements.plist"));
  const ProjectState state = load_project_state(folder);
  EXPECT_EQ(state.app_name, "Weather Pro");
  EXPECT_EQ(state.project_slug, "weatherpro");
  EXPECT_EQ(state.ios_bundle_id, "com.ortavela.weatherpro");
  EXPECT_EQ(state.android_bundle_id, "com.ortavela.weatherpro");
  EXPECT_EQ(state.platform_type, PlatformType::IosAndroid);
  EXPECT_TRUE(state.export_ios);
  EXPECT_TRUE(state.export_android);
}

// Only the surrounding blanks are removed from a typed slug; unlike a derived one it is not put in
// lower case. Both bundle ids are recorded, even though only iOS was chosen.
TEST_F(PickerTest, ATypedSlugIsUsedAsTypedAndNamesTheDefaultBundleId) {
  Picker p;
  p.open_form();
  p.choose_parent(parent.path());
  p.fill("Weather", " My-App ");
  p.choose_platform("iOS");  // "-" has no place in an Android package
  p.create();
  ASSERT_EQ(p.error(), "");
  const fs::path folder = parent.path() / "My-App";
  EXPECT_EQ(p.opened, std::vector<fs::path>{folder});
  const ProjectState state = load_project_state(folder);
  EXPECT_EQ(state.project_slug, "My-App");
  EXPECT_EQ(state.ios_bundle_id, "com.ortavela.My-App");
  EXPECT_EQ(state.android_bundle_id, "com.ortavela.My-App");
}

TEST_F(PickerTest, ABundleIdThePlatformCannotTakeIsShownAndRefused) {
  struct Case {
    std::string slug, bundle, platform, error;  // an empty error: accepted
  };
  // Android refuses hyphens and iOS refuses underscores, so com.my_app passes on one and fails on
  // the other, while Desktop applies neither rule. The three my-app rows share a folder name and
  // must stay in this order: the refused ones leave no folder behind, and the accepted one then
  // creates it.
  const Case cases[] = {
      {"my-app", "", "iOS + Android", std::string(kAndroidPackageRule)},  // the default com.ortavela.my-app
      {"my-app", "", "Android", std::string(kAndroidPackageRule)},
      {"my-app", "", "iOS", ""},
      {"app1", "com.x\"; exec()", "Android", std::string(kAndroidPackageRule)},
      {"app2", "com.my_app", "iOS", std::string(kIosBundleIdRule)},
      {"app3", "com.my_app", "Android", ""},
      {"app4", "com..x", "Desktop", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug + " / " + c.bundle + " / " + c.platform);
    Picker p;
    p.open_form();
    p.choose_parent(parent.path());
    p.fill("App", c.slug, c.bundle);
    p.choose_platform(c.platform);
    // The hint must appear while the form is being filled in, before Create is pressed; the same
    // text then returns as the form's error.
    EXPECT_EQ(p.texts(".new-project-panel p.hint-error"),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    p.create();
    EXPECT_EQ(p.error(), c.error);
    EXPECT_EQ(fs::exists(parent.path() / c.slug), c.error.empty());
  }
}

TEST_F(PickerTest, ThePlatformDecidesTheRecordAndTheFiles) {
  struct Case {
    std::string button;
    PlatformType platform;
    bool exports;
    bool ios_files;
  };
  // The export flags do not single out one platform: iOS alone and Android alone both switch on
  // the two of them, and only Desktop turns them off. The iOS files do depend on the choice.
  const Case cases[] = {
      {"iOS + Android", PlatformType::IosAndroid, true, true},
      {"iOS", PlatformType::Ios, true, true},
      {"Android", PlatformType::Android, true, false},
      {"Desktop", PlatformType::Desktop, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Picker p;
    p.open_form();
    p.choose_parent(parent.path());
    // A new slug for each pass, because all passes share one parent folder and a folder that
    // already holds a project would be refused.
    const std::string slug = "app" + std::to_string(n++);
    p.fill("App", slug, "org.example." + slug);
    p.choose_platform(c.button);
    ASSERT_EQ(p.texts(".platform-btn-active"), std::vector<std::string>{c.button});
    p.create();
    ASSERT_EQ(p.error(), "");
    const fs::path folder = parent.path() / slug;
    const ProjectState state = load_project_state(folder);
    EXPECT_EQ(state.platform_type, c.platform);
    EXPECT_EQ(state.export_ios, c.exports);
    EXPECT_EQ(state.export_android, c.exports);
    EXPECT_EQ(state.ios_bundle_id, "org.example." + slug);
    EXPECT_EQ(state.android_bundle_id, "org.example." + slug);
    EXPECT_EQ(fs::exists(folder / "Entitlements.plist"), c.ios_files);
    EXPECT_EQ(fs::exists(folder / "build_number.txt"), c.ios_files);
  }
}

TEST_F(PickerTest, AFolderHoldingAFileItWouldReplaceIsRefused) {
  struct Case {
    std::string existing;
    std::string button;  // the platform chosen
    bool refused;
  };
  // What counts as a conflict depends on the platform: Entitlements.plist blocks an iOS + Android
  // project but not an Android one, which would not write that file.
  const Case cases[] = {
      {"Cargo.toml", "iOS + Android", true},
      {"Dioxus.toml", "Android", true},
      {"src/main.rs", "Desktop", true},
      {"marquelind.json", "Android", true},
      {"framequill.json", "Desktop", true},
      {"Entitlements.plist", "iOS + Android", true},
      {"build_number.txt", "iOS + Android", true},
      {"Entitlements.plist", "Android", false},  // the Android scaffold leaves it alone
      {"build_number.txt", "Desktop", false},
      {".gitignore", "iOS + Android", false},  // kept by the scaffold
      {".git/HEAD", "iOS + Android", false},   // a fresh clone
      {"README.md", "iOS + Android", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing + " / " + c.button);
    Picker p;
    p.open_form();
    p.choose_parent(parent.path());
    const std::string slug = "proj" + std::to_string(n++);
    const fs::path folder = parent.path() / slug;
    // Makes the project folder and, for entries such as src/main.rs, the folder inside it; fopen
    // creates no directories.
    fs::create_directories((folder / c.existing).parent_path());
    {
      std::FILE* f = std::fopen((folder / c.existing).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("theirs\n", f);
      std::fclose(f);
    }
    p.fill("App", slug);
    p.choose_platform(c.button);
    p.create();
    // Checked for both outcomes: whether the form is refused or accepted, the file that was there
    // keeps its content.
    EXPECT_EQ(test::slurp(folder / c.existing), "theirs\n");
    if (c.refused) {
      EXPECT_EQ(p.error(), folder.string() + " already holds " + c.existing +
                               " — choose another Project Slug or Location.");
      EXPECT_TRUE(p.opened.empty());
      // The listing names directories too, so src/main.rs is expected as "src" and "src/main.rs",
      // whereas Cargo.toml is its own first component and is expected once.
      const std::string top = fs::path(c.existing).begin()->string();
      const std::vector<std::string> untouched =
          top == c.existing ? std::vector<std::string>{c.existing} : std::vector<std::string>{top, c.existing};
      EXPECT_EQ(listing(folder), untouched);
    } else {
      EXPECT_EQ(p.error(), "");
      EXPECT_EQ(p.opened, std::vector<fs::path>{folder});
      EXPECT_TRUE(fs::exists(folder / "marquelind.json"));
    }
  }
}

TEST_F(PickerTest, AScaffoldFailureShowsItsTextAndKeepsTheForm) {
  Picker p;
  p.open_form();
  p.choose_parent(parent.path());
  // A plain file called src is not among the files that make the picker refuse, so creation begins
  // and then fails when the directory of that name cannot be made.
  parent.write("weather/src", "a file where the folder goes");
  p.fill("Weather");
  p.create();
  // Searching backwards from position 0 is a starts-with test; what follows the prefix is detail
  // of the failure and is left open.
  EXPECT_EQ(p.error().rfind("Cannot create src/: ", 0), 0u) << p.error();
  EXPECT_TRUE(p.opened.empty());
  // No project file may remain after a failure, since its presence alone makes a folder count as a
  // project.
  EXPECT_FALSE(fs::exists(parent.path() / "weather" / "marquelind.json"));
  EXPECT_EQ(p.host.find("input[placeholder=\"My App\"]")->attr("value"), "Weather");
}

TEST_F(PickerTest, TogglingTheFormClearsTheMessageAndKeepsTheValues) {
  Picker p;
  p.open_form();
  p.fill("Weather");
  p.create();
  EXPECT_EQ(p.error(), "Please choose a parent folder.");
  p.type_name("Weather 2");  // typing keeps the message
  p.app_name = "Weather 2";
  EXPECT_EQ(p.error(), "Please choose a parent folder.");
  // This click closes the form and the next one opens it again; the message is gone afterwards,
  // but the typed name has survived.
  p.open_form();
  EXPECT_EQ(p.host.find(".new-project-panel"), nullptr);
  p.open_form();
  EXPECT_EQ(p.error(), "");
  EXPECT_EQ(p.host.find("input[placeholder=\"My App\"]")->attr("value"), "Weather 2");
}

TEST_F(PickerTest, FolderDialogsAskTheirQuestionAndACancelChangesNothing) {
  Picker p;
  p.open_form();
  ASSERT_TRUE(p.host.click(".folder-pick-row .btn"));  // cancelled: the default answer
  EXPECT_EQ(p.texts(".folder-pick-hint"), std::vector<std::string>{"No folder selected"});
  ASSERT_TRUE(p.host.click(".picker-open-btn"));
  EXPECT_TRUE(p.opened.empty());
  ASSERT_EQ(p.host.dialogs().size(), 2u);
  // Dialogs are recorded in the order they were asked for, so the parent-folder question comes
  // first and the open question second.
  const ui::FileDialog& parent_dialog = p.host.dialogs()[0];
  EXPECT_EQ(parent_dialog.kind, ui::FileDialog::Kind::OpenFolder);
  EXPECT_EQ(parent_dialog.title, "Choose parent folder for new project");
  EXPECT_EQ(parent_dialog.start, "");
  EXPECT_EQ(parent_dialog.filter_name, "");
  EXPECT_TRUE(parent_dialog.extensions.empty());
  const ui::FileDialog& open_dialog = p.host.dialogs()[1];
  EXPECT_EQ(open_dialog.kind, ui::FileDialog::Kind::OpenFolder);
  EXPECT_EQ(open_dialog.title, "Open existing project folder");
  EXPECT_EQ(open_dialog.start, "");

}

// A folder with an app in it opens at once; one without asks first, and its
// Cancel neither opens nor writes anything.
TEST_F(PickerTest, AFolderWithoutAnAppIsAskedAboutBeforeItOpens) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> fill;
    bool asks;
  };
  // Empty files are enough, because the presence of a name decides and not its content.
  const Case cases[] = {
      {"a project file", [](const fs::path& f) { std::fclose(std::fopen((f / "marquelind.json").c_str(), "w")); }, false},
      {"an older project file", [](const fs::path& f) { std::fclose(std::fopen((f / "framequill.json").c_str(), "w")); },
       false},
      {"a Cargo.toml", [](const fs::path& f) { std::fclose(std::fopen((f / "Cargo.toml").c_str(), "w")); }, false},
      {"an android folder", [](const fs::path& f) { fs::create_directory(f / "android"); }, false},
      {"an ios folder", [](const fs::path& f) { fs::create_directory(f / "ios"); }, false},
      {"only notes", [](const fs::path& f) { std::fclose(std::fopen((f / "notes.txt").c_str(), "w")); }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = parent.path() / ("f" + std::to_string(n++));
    fs::create_directory(folder);
    c.fill(folder);
    EXPECT_EQ(holds_app_project(folder), !c.asks) << c.what;
    const std::vector<std::string> before = listing(folder);
    // Cancel is tried first on the same folder that is then accepted, which works because neither
    // answer may change what is in it.
    for (const bool ok : {false, true}) {
      Picker p;
      std::vector<ui::FileDialog> asked;
      // Answers both dialogs of the flow: the folder choice gets the folder, and the confirmation
      // is recorded and gets either "ok" or an empty list, which stands for Cancel.
      p.host.set_dialog_responder([&](const ui::FileDialog& d) {
        if (d.kind != ui::FileDialog::Kind::Confirm) return std::vector<std::string>{folder.string()};
        asked.push_back(d);
        return ok ? std::vector<std::string>{"ok"} : std::vector<std::string>{};
      });
      ASSERT_TRUE(p.host.click(".picker-open-btn"));
      if (!c.asks) {
        EXPECT_TRUE(asked.empty()) << c.what;
        EXPECT_EQ(p.opened, std::vector<fs::path>{folder}) << c.what;
        continue;
      }
      ASSERT_EQ(asked.size(), 1u) << c.what;
      EXPECT_EQ(asked[0].title, folder.string() + " holds no app project. Make it a Marquelind project?");
      EXPECT_EQ(p.opened, ok ? std::vector<fs::path>{folder} : std::vector<fs::path>{}) << c.what << ok;
      EXPECT_EQ(listing(folder), before) << "the picker itself writes nothing";
    }
  }
}

TEST_F(PickerTest, RecentProjectsAreListedNewestFirstAndOpenOnAClick) {
  Settings s = default_settings();
  // The list is given newest first and shown in that order. A trailing slash does not hide the
  // name, so "/work/apps/Weather/" shows "Weather", while the root has no last component and shows
  // an empty name.
  s.recent_projects = {"/work/apps/Weather/", "/work/apps/Notes", "/"};
  Picker p(s);
  EXPECT_EQ(p.texts(".picker-inner > .picker-recents > p.picker-recents-label"),
            std::vector<std::string>{"Recent Projects"});
  EXPECT_EQ(p.texts(".picker-recents > button.picker-recent-item > div.picker-recent-name"),
            (std::vector<std::string>{"Weather", "Notes", ""}));
  EXPECT_EQ(p.texts(".picker-recent-item > div.picker-recent-path"),
            (std::vector<std::string>{"/work/apps/Weather/", "/work/apps/Notes", "/"}));
  ASSERT_TRUE(p.host.click(".picker-recent-item"));
  // The path is handed over as stored: fs::path treats "Weather/" and "Weather" as different, so
  // losing the slash would fail here.
  EXPECT_EQ(p.opened, std::vector<fs::path>{fs::path("/work/apps/Weather/")});
}

}  // namespace
}  // namespace mq
