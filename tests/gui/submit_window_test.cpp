// The Store text and Submit steps in the real window under a virtual display: a
// project with a built AAB and its store texts, a click on "Release AAB" that
// runs the Play release against the loopback Google Play, the success in the
// stage's status line and the drawer, the release record in the project file,
// and screenshots of both pages saved to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "gui/page_support.h"
#include "platform/credentials.h"
#include "platform/qt/web_window.h"
#include "platform/qt/window_host.h"
#include "src/app/window.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws_services.h"
#include "support/global_seams.h"
#include "support/store_fake.h"
#include "support/temp_dir.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::page_text;

struct World {
  fs::path folder;
  Settings settings;
  platform::InMemoryCredentialStore store;
  WsServicesPtr services;
};

struct RootProps {
  World* world = nullptr;
  bool operator==(const RootProps&) const = default;
};

ui::Node Root(const RootProps& p) {
  ui::provide_context(ui::use_signal(p.world->settings));
  ui::provide_context(p.world->services);
  return ui::component(ProjectView, ProjectViewProps{p.world->folder, {}});
}

struct Seen {
  platform::WebWindow* window = nullptr;
  bool first_render = false;
  std::string store_text_step;
  std::string description;
  bool store_text_shot = false;
  std::string submit_step;
  std::string release_button;
  std::string release_status;
  std::string release_status_class;
  std::string drawer_chip;
  std::string history_action;
  bool submit_shot = false;
  bool done = false;
};

// Clicks the sidebar entry titled `title` and waits until the page marks it as
// the current step; gives the current step's title.
std::string go_to_step_script(const std::string& title) {
  return "const entry = [...document.querySelectorAll('.ws-nav button.ws-step')]"
         "  .find((b) => b.querySelector('.ws-step-label').textContent === '" +
         title +
         "');"
         "if (!entry) return '<no entry>';"
         "const current = () => { const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
         "  return a ? a.textContent : ''; };"
         "if (current() === '" +
         title +
         "') return current();"
         "const shown = new Promise((done) => {"
         "  const watch = new MutationObserver(() => {"
         "    if (current() === '" +
         title +
         "') { watch.disconnect(); done(); }"
         "  });"
         "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
         "});"
         "entry.click();"
         "await shown;"
         "return current();";
}

// The Play release stage's status line, once it no longer shows the running job.
constexpr const char* kReleaseAndWait =
    "const stage = () => [...document.querySelectorAll('.release-stage')]"
    "  .find((s) => s.querySelector('h3').textContent === '2 · Release');"
    "const pill = () => stage().querySelector('.publish-status-row .publish-status');"
    "const ended = () => { const p = pill(); return p && (p.classList.contains('publish-success') ||"
    "  p.classList.contains('publish-error')); };"
    "const done = new Promise((resolve) => {"
    "  const watch = new MutationObserver(() => { if (ended()) { watch.disconnect(); resolve(); } });"
    "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
    "});"
    "const button = stage().querySelector('button.btn-publish-android');"
    "if (!button || button.disabled) return '<release button disabled>';"
    "button.click();"
    "await done;"
    "return pill().textContent;";

std::string text_of(const std::string& selector) {
  return "const e = document.querySelector('" + selector + "'); return e ? e.textContent : '<none>';";
}

ui::Task<void> drive(Seen* seen, std::string store_text_shot, std::string submit_shot) {
  while (!seen->first_render) co_await ui::sleep(std::chrono::milliseconds(20));

  seen->store_text_step = co_await page_text(go_to_step_script("Store text"));
  seen->description =
      co_await page_text("const e = document.querySelector('.meta-body textarea'); return e ? e.value : '<none>';");
  seen->store_text_shot = co_await test::save_screenshot_once_shown(seen->window, store_text_shot);

  seen->submit_step = co_await page_text(go_to_step_script("Submit"));
  seen->release_button = co_await page_text(text_of("button.btn-publish-android"));
  seen->release_status = co_await page_text(kReleaseAndWait);
  seen->release_status_class = co_await page_text(
      "const s = [...document.querySelectorAll('.release-stage')]"
      "  .find((x) => x.querySelector('h3').textContent === '2 · Release');"
      "return s.querySelector('.publish-status-row .publish-status').className;");
  seen->drawer_chip = co_await page_text(text_of(".drawer-chip-active strong"));
  seen->history_action = co_await page_text(text_of("table.history tbody tr td:last-child"));
  seen->submit_shot = co_await test::save_screenshot_once_shown(seen->window, submit_shot);
  seen->done = true;
  QApplication::quit();
}

TEST(SubmitWindow, ReleaseToGooglePlayRunsEndToEnd) {
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().string());
  test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / ".local/share").string());
  test::ScopedEnv cache_env("XDG_CACHE_HOME", (home / ".cache").string());
  test::ScopedEnv fal_env("FAL_KEY", std::nullopt);
  test::ScopedEnv play_key_env("GOOGLE_PLAY_JSON_KEY", std::nullopt);
  test::ScopedEnv package_env("ANDROID_PACKAGE_NAME", std::nullopt);
  test::SeamReset seams;

  // The loopback Google Play and its token endpoint, scripted for one release.
  test::StoreFake play;
  play.on("google.token", {test::StoreServer::json(200, R"({"access_token":"ya29.play"})")});
  play.on("edits.insert", {test::StoreServer::json(200, R"({"id":"e1"})")});
  play.on("edits.bundles.upload", {test::StoreServer::json(200, R"({"versionCode":45})")});
  play.on("edits.tracks.update", {test::StoreServer::json(200, R"({"track":"internal"})")});
  play.on("edits.commit", {test::StoreServer::json(200, "{}")});

  test::TempDir project;
  const test::TestKey key = test::make_test_key(false);
  const StoreJson account = {{"client_email", "ci@proj.iam.test"}, {"private_key", key.private_pem}};
  const fs::path sa = project.write("sa.json", account.dump());
  project.write(".env", "GOOGLE_PLAY_JSON_KEY=" + sa.string() + "\n");
  project.write("app-release.aab", "aab-bytes");
  project.write(std::string(kProjectFileName),
                R"({"app_name": "Harbour", "project_slug": "harbour", "android_bundle_id": "com.example.harbour",)"
                R"( "version": "1.2.0", "platform_type": "android", "locales": ["en-US"],)"
                R"( "store_texts": {"en-US": {"description": "Boats in the harbour.", "keywords": "",)"
                R"( "promo_text": "", "whats_new": "Small fixes", "short_description": "Harbour boats"}}})");

  World world;
  world.folder = project.path();
  world.settings = load_settings();
  world.services = std::make_shared<const WsServices>(default_ws_services(&world.store));

  platform::prepare_web_engine();
  int argc = 1;
  char name[] = "mq_gui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  Seen seen;
  const std::string store_text_shot = std::string(MQ_BUILD_DIR) + "/store-text-window.png";
  const std::string submit_shot = std::string(MQ_BUILD_DIR) + "/submit-window.png";
  std::error_code ignored;
  fs::remove(store_text_shot, ignored);
  fs::remove(submit_shot, ignored);
  {
    platform::WebWindow window(window_config(), ui::component(Root, RootProps{&world}));
    seen.window = &window;
    window.set_first_render_hook([&] { seen.first_render = true; });
    window.show();
    window.runtime().spawn(drive(&seen, store_text_shot, submit_shot), window.runtime().root_scope());
    QTimer::singleShot(120000, &app, [] { QApplication::quit(); });  // a hung page fails the test instead
    QApplication::exec();
  }

  EXPECT_TRUE(seen.first_render);
  EXPECT_EQ(seen.store_text_step, "Store text");
  EXPECT_EQ(seen.description, "Boats in the harbour.");
  EXPECT_EQ(seen.submit_step, "Submit");
  EXPECT_EQ(seen.release_button, "Release AAB");
  EXPECT_EQ(seen.release_status, "1.2.0 (45) on internal");
  EXPECT_EQ(seen.release_status_class, "publish-status publish-success");
  EXPECT_EQ(seen.drawer_chip, "Play release");
  EXPECT_EQ(seen.history_action, "Released to internal (draft)");
  EXPECT_TRUE(seen.done);

  // The bundle went to Play with the notes of What's new, and the project file
  // holds the release.
  const auto uploads = play.seen("edits.bundles.upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body, "aab-bytes");
  const auto update = play.seen("edits.tracks.update");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(StoreJson::parse(update[0].body)["releases"][0]["releaseNotes"],
            StoreJson::parse(R"([{"language":"en-US","text":"Small fixes"}])"));
  const ProjectState saved = load_project_state(project.path());
  ASSERT_FALSE(saved.releases.empty());
  EXPECT_EQ(saved.releases[0].platform, "android");
  EXPECT_EQ(saved.releases[0].version, "1.2.0");
  EXPECT_EQ(saved.releases[0].build, 45u);
  EXPECT_EQ(saved.releases[0].action, "Released to internal (draft)");

  EXPECT_TRUE(seen.store_text_shot);
  EXPECT_TRUE(seen.submit_shot);
  EXPECT_TRUE(fs::exists(store_text_shot));
  EXPECT_TRUE(fs::exists(submit_shot));
}

}  // namespace
}  // namespace mq
