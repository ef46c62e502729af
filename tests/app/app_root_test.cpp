// The root: the recent list an opened project leaves, and the picker and the
// project view taking turns as projects are opened and left.
#include "src/app/app_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "src/app/local_image.h"
#include "src/core/files.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "tests/support/workspace_fixture.h"
#include "ui/hooks.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

TEST(RecentAfterOpen, MovesTheFolderToTheFrontAndKeepsEight) {
  struct Case {
    const char* what;
    Paths before;
    std::string opened;
    Paths after;
  };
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

class AppRootTest : public mq::test::WorkspaceTest {
 protected:
  struct Props {
    mq::WsServicesPtr services;
    bool operator==(const Props&) const = default;
  };
  // The root under the test's services, so the project view checks nothing real.
  static ui::Node Shell(const Props& p) {
    ui::provide_context(p.services);
    return ui::component(mq::App);
  }

  void mount_app() { host().mount(ui::component(Shell, Props{std::make_shared<const mq::WsServices>(services())})); }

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
  save_recent({"/elsewhere/one", mq::path_text(folder()) + "/"});
  mount_app();
  host().set_dialog_responder([&](const ui::FileDialog&) { return std::vector<std::string>{mq::path_text(folder())}; });
  ASSERT_TRUE(host().click(".picker-open-btn"));
  ASSERT_NE(host().find(".ws"), nullptr);
  const Paths expected{mq::path_text(folder()), "/elsewhere/one"};
  EXPECT_EQ(mq::load_settings().recent_projects, expected);

  ASSERT_TRUE(host().click(".btn-back"));
  std::vector<std::string> shown;
  for (const ui::DomNode* row : host().find_all(".picker-recent-path")) shown.push_back(row->text());
  EXPECT_EQ(shown, expected);
}

TEST_F(AppRootTest, MissingSettingsShowThePickerWithoutRecentProjects) {
  mount_app();
  ASSERT_NE(host().find(".picker-screen"), nullptr);
  EXPECT_EQ(host().find(".picker-recents"), nullptr);
  // The root serves the page's local images.
  const fs::path image = project_dir().write("shot.png", "not really a picture");
  EXPECT_EQ(host().request(mq::local_image_url(image)).status, 200);
}

}  // namespace
