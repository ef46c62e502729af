// The root: the recent list an opened project leaves, the picker and the project
// view taking turns as projects are opened and left, the header's two pop-ups,
// the page scripts of the scroll lock and the theme class, and the theme
// following the desktop's until the user picks one (on the virtual clock).
#include "src/app/app_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop-kit/src/services.h"
#include "src/app/kit_glue.h"
#include "src/app/local_image.h"
#include "src/core/files.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "tests/support/workspace_fixture.h"
#include "ui/first_render_html.h"
#include "ui/hooks.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The rule the table pins down: the opened folder goes first in the spelling just given, every
// entry naming the same folder is dropped, the others keep their order, and the result is cut to
// eight. Dropping comes before cutting: opening "/p/5" from a full list removes the old entry and
// loses nothing, while "/p/9" pushes out "/p/8".
TEST(RecentAfterOpen, MovesTheFolderToTheFrontAndKeepsEight) {
  struct Case {
    const char* what;
    Paths before;
    std::string opened;
    Paths after;
  };
  // Exactly at the limit, so that one more new folder has to push an entry out and a known one
  // must not.
  const Paths eight{"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7", "/p/8"};
  const Case cases[] = {
      {"empty list", {}, "/p/a", {"/p/a"}},
      {"a ninth drops the oldest", eight, "/p/9", {"/p/9", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7"}},
      {"entry 5 moves to the front", eight, "/p/5", {"/p/5", "/p/1", "/p/2", "/p/3", "/p/4", "/p/6", "/p/7", "/p/8"}},
      {"the first stays first", {"/p/a", "/p/b"}, "/p/a", {"/p/a", "/p/b"}},
      {"a trailing separator does not matter", {"/p/a/", "/p/b", "/p/a"}, "/p/a", {"/p/a", "/p/b"}},
      {"the opened form is the one kept", {"/p/a", "/p/b"}, "/p/a/", {"/p/a/", "/p/b"}},
      {"doubled separators do not matter", {"/p//a", "/p/b"}, "/p/a", {"/p/a", "/p/b"}},
      {"a folder inside another is another folder", {"/p/a/b", "/p/a"}, "/p/a", {"/p/a", "/p/a/b"}},
      {"names differing in case differ", {"/p/A"}, "/p/a", {"/p/a", "/p/A"}},
      {"a longer list is cut to eight", {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}, "/3",
       {"/3", "/1", "/2", "/4", "/5", "/6", "/7", "/8"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mq::recent_after_open(c.before, c.opened), c.after) << c.what;
  }
}

// The desktop's theme as the test sets it, counting the reads; a failing one throws.
struct FakeDesktopTheme {
  // Atomic, so that the switches and the count hold on whichever thread the theme source is
  // called.
  std::atomic<bool> light{true};
  std::atomic<bool> failing{false};
  std::atomic<int> reads{0};
  // The count goes up before the throw, so a failed read still shows that a tick asked.
  bool read() {
    ++reads;
    if (failing) throw std::runtime_error("the portal did not answer");
    return light;
  }
};

// Mounts the whole root over fakes. A test first writes its settings, project and desktop values,
// then calls `mount_app`, because the first render already reads them; after that it clicks or
// advances the clock and looks at the page, the settings file and the scripts sent since the last
// look.
class AppRootTest : public mq::test::WorkspaceTest {
 protected:
  struct Props {
    mq::WsServicesPtr services;
    std::shared_ptr<FakeDesktopTheme> desktop;
    // Compares the pointers, not what they point at: changing the fake desktop's values does not
    // make the props differ, so the root can learn of them only by reading the theme source.
    bool operator==(const Props&) const = default;
  };
  // The root under the test's services, so the project view checks nothing real,
  // and the test's desktop theme.
  static ui::Node Shell(const Props& p) {
    // Both contexts are provided before the root component is returned, so that it finds them in
    // its first render. The theme source's lambda holds its own share of the fake.
    ui::provide_context(p.services);
    auto desktop = p.desktop;
    ui::provide_context(mq::ThemeSource{[desktop] { return desktop->read(); }});
    return ui::component(mq::App);
  }

  void mount_app() {
    // The services are copied here; a test that replaces one of them has to do so before mounting.
    host().mount(ui::component(Shell, Props{std::make_shared<const mq::WsServices>(services()), desktop}));
  }

  // The scripts of the two document effects, in the order the page got them.
  std::vector<std::string> effect_scripts() {
    std::vector<std::string> out;
    for (const std::string& s : host().scripts()) {
      // A match at position 0 means the script starts with the prefix; scripts the page sends for
      // other purposes are left out, so the tests can compare whole lists.
      if (s.rfind("document.body.", 0) == 0) out.push_back(s);
    }
    return out;
  }
  // Returns what came since the previous call and moves the mark to the end. With two scripts seen
  // and three now present, only the third is returned. Tests also call it just to discard earlier
  // scripts. The `min` keeps the start inside the list.
  std::vector<std::string> new_effect_scripts() {
    std::vector<std::string> all = effect_scripts();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_scripts, all.size())),
                                   all.end());
    seen_scripts = all.size();
    return fresh;
  }

  // For the first render, where both effects run and their order is not part of what is tested.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::shared_ptr<FakeDesktopTheme> desktop = std::make_shared<FakeDesktopTheme>();
  std::size_t seen_scripts = 0;
  // Declared before `known`, which is given its address: members are destroyed in reverse order,
  // so the registration ends before the application record goes.
  const kit::KitApp app = mq::marquelind_kit_app();
  kit::ScopedServiceApp known{&app};  // the header names the application

  // Starts from the default settings, so whatever the file held before is replaced. A failed
  // assertion here leaves only this helper; the test itself runs on.
  void save_recent(Paths recent) {
    mq::Settings s = mq::default_settings();
    s.recent_projects = std::move(recent);
    ASSERT_TRUE(mq::save_settings(s).ok());
  }
};

TEST_F(AppRootTest, ReopeningTheFirstProjectSavesShowsItsViewAndLeavingShowsThePicker) {
  mq::ProjectState state = mq::default_project_state();
  state.app_name = "Weather Pro";
  write_project(state);
  const std::string project = mq::path_text(folder());
  save_recent({project, "/elsewhere/one"});
  mount_app();
  ASSERT_NE(host().find(".picker-screen"), nullptr);
  EXPECT_EQ(host().find(".ws"), nullptr);
  ASSERT_EQ(host().find_all(".picker-recent-item").size(), 2u);
  EXPECT_EQ(host().find(".picker-recent-path")->text(), project);

  // The list does not change, and the file is written all the same.
  fs::remove(mq::settings_path());
  ASSERT_TRUE(host().click(".picker-recent-item"));
  // The file was removed before the click, so the list can be read back only if opening saved it,
  // even though its order stayed the same.
  EXPECT_EQ(mq::load_settings().recent_projects, (Paths{project, "/elsewhere/one"}));
  EXPECT_EQ(host().find(".picker-screen"), nullptr);
  ASSERT_NE(host().find(".ws"), nullptr);
  EXPECT_EQ(host().find(".ws-proj-name")->text(), "Weather Pro");

  ASSERT_TRUE(host().click(".btn-back"));
  EXPECT_EQ(host().find(".ws"), nullptr);
  ASSERT_NE(host().find(".picker-screen"), nullptr);
  EXPECT_EQ(host().find_all(".picker-recent-item").size(), 2u);
}

TEST_F(AppRootTest, OpeningAFolderPutsItFirstInTheSettingsThePageShows) {
  write_project(mq::default_project_state());
  // The same folder is stored with a trailing separator and opened without one: it must end as one
  // entry, first and in the opened form.
  save_recent({"/elsewhere/one", mq::path_text(folder()) + "/"});
  mount_app();
  // Set before the click, since the answer is needed as soon as the button asks for a folder.
  host().set_dialog_responder([&](const ui::FileDialog&) { return std::vector<std::string>{mq::path_text(folder())}; });
  ASSERT_TRUE(host().click(".picker-open-btn"));
  ASSERT_NE(host().find(".ws"), nullptr);
  const Paths expected{mq::path_text(folder()), "/elsewhere/one"};
  EXPECT_EQ(mq::load_settings().recent_projects, expected);

  ASSERT_TRUE(host().click(".btn-back"));
  std::vector<std::string> shown;
  // The rows are compared with the list just read from the file, so the page and the saved
  // settings must agree in content and order.
  for (const ui::DomNode* row : host().find_all(".picker-recent-path")) shown.push_back(row->text());
  EXPECT_EQ(shown, expected);
}

TEST_F(AppRootTest, MissingSettingsShowThePickerWithoutRecentProjects) {
  mount_app();
  ASSERT_NE(host().find(".picker-screen"), nullptr);
  EXPECT_EQ(host().find(".picker-recents"), nullptr);
  // The root serves the page's local images.
  const fs::path image = project_dir().write("shot.png", "not really a picture");
  // The file's content is no image; the test asks only that the root answers for the path.
  EXPECT_EQ(host().request(mq::local_image_url(image)).status, 200);
}

// The window serves the first render as markup in the page; the picker's must be
// one the parser gives back node for node, or the page would build it by script.
TEST_F(AppRootTest, TheFirstRenderCanGoIntoThePageAsMarkup) {
  mount_app();
  const auto markup = ui::first_render_html(host().first_patch());
  ASSERT_TRUE(markup) << ui::patch_json(host().first_patch());
  EXPECT_NE(markup->html.find("picker-screen"), std::string::npos);
}

TEST_F(AppRootTest, StartsWithTheHeaderBannersAndTheDesktopsTheme) {
  // Set before mounting, because the first render takes its theme from this value; dark shows as
  // an empty class name.
  desktop->light = false;
  mount_app();
  EXPECT_EQ(desktop->reads, 1);  // read during the first render
  EXPECT_NE(host().find(".app-root > header.kit-header"), nullptr);
  EXPECT_NE(host().find(".app-root > .picker-screen"), nullptr);
  EXPECT_EQ(host().find(".settings-popup"), nullptr);
  EXPECT_NE(host().find("button[title=\"Use Marquelind from Claude Desktop or Claude Code\"]"), nullptr);
  EXPECT_EQ(sorted(new_effect_scripts()),
            (std::vector<std::string>{"document.body.className = '';", "document.body.style.overflow = '';"}));
}

TEST_F(AppRootTest, TheGearOpensTheSettingsPopUpAndLocksTheScrollTheConnectWindowDoesNot) {
  mount_app();
  (void)new_effect_scripts();
  ASSERT_TRUE(host().click(".kit-header .kit-icon"));
  ASSERT_NE(host().find(".settings-popup"), nullptr);
  // Comparing the whole list also proves that the theme's effect did not run again.
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.style.overflow = 'hidden';"});
  ASSERT_TRUE(host().click(".kit-header .kit-icon"));  // pressed again: closed
  EXPECT_EQ(host().find(".settings-popup"), nullptr);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.style.overflow = '';"});

  ASSERT_TRUE(host().click(".kit-icon"));
  (void)new_effect_scripts();
  ASSERT_TRUE(host().click(".settings-backdrop"));
  EXPECT_EQ(host().find(".settings-popup"), nullptr);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.style.overflow = '';"});

  // The connect window (whatever it draws) comes and goes with its button and
  // leaves the page's scroll alone.
  const std::string connect = "button[title=\"Use Marquelind from Claude Desktop or Claude Code\"]";
  // Counts the root's direct children, so the test notices the window without depending on its
  // markup.
  const std::size_t closed = host().find_all(".app-root > *").size();
  ASSERT_TRUE(host().click(connect));
  EXPECT_GT(host().find_all(".app-root > *").size(), closed);
  EXPECT_EQ(host().find(".settings-popup"), nullptr);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});
  ASSERT_TRUE(host().click(connect));  // pressed again: closed
  EXPECT_EQ(host().find_all(".app-root > *").size(), closed);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});
}

TEST_F(AppRootTest, TheThemeFollowsTheDesktopAtEachTwoSecondTick) {
  mount_app();
  (void)new_effect_scripts();
  desktop->light = false;
  // One millisecond short of the first tick: the only read so far is the first render's.
  host().advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(desktop->reads, 1);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});
  host().advance(std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->reads, 2);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.className = '';"});

  host().advance(std::chrono::seconds(2));  // unchanged: nothing to do
  EXPECT_EQ(desktop->reads, 3);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});

  desktop->failing = true;  // a failed read keeps the theme
  // The desktop turns light while reads fail. The page is dark by now, so taking a failure for
  // light, as the start does, would send a script here.
  desktop->light = true;
  host().advance(std::chrono::seconds(2));
  EXPECT_EQ(desktop->reads, 4);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});

  desktop->failing = false;
  // The tick after a failed read still comes, and only now does the light value set two seconds
  // ago arrive.
  host().advance(std::chrono::seconds(2));
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.className = 'light';"});
}

TEST_F(AppRootTest, AfterTheUsersChoiceTheDesktopIsNoLongerRead) {
  mount_app();
  ASSERT_TRUE(host().click(".kit-icon"));
  ASSERT_TRUE(host().click(".kit-set-seg button.kit-on"));  // "Light" again: no choice yet
  host().advance(std::chrono::seconds(2));
  // One read at the first render and one at this tick: pressing the choice already shown does not
  // stop the following.
  EXPECT_EQ(desktop->reads, 2);
  (void)new_effect_scripts();

  // The empty class attribute picks the button that is not selected.
  ASSERT_TRUE(host().click(".kit-set-seg button[class=\"\"]"));  // "Dark"
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{"document.body.className = '';"});
  // The desktop now differs from the choice, so a single read in the five ticks would raise the
  // count and could turn the page light.
  desktop->light = true;
  for (int tick = 0; tick < 5; ++tick) host().advance(std::chrono::seconds(2));
  EXPECT_EQ(desktop->reads, 2);
  EXPECT_EQ(new_effect_scripts(), std::vector<std::string>{});
  EXPECT_EQ(host().find(".kit-set-seg .kit-on")->text(), "Dark");
}

// With no earlier theme to keep, a failed first read gives light; a later failure keeps the
// current theme instead.
TEST_F(AppRootTest, AnUnreadableDesktopThemeStartsLight) {
  desktop->failing = true;
  mount_app();
  EXPECT_EQ(sorted(new_effect_scripts()),
            (std::vector<std::string>{"document.body.className = 'light';", "document.body.style.overflow = '';"}));
}

}  // namespace
