// The Store text and Submit steps in the real window under a virtual display: a
// project with a built AAB and its store texts, a click on "Release AAB" that
// runs the Play release against the loopback Google Play, the success in the
// stage's status line and the drawer, the release record in the project file,
// and screenshots of both pages saved to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/project/project_file.h"
#include "src/workspace/model/check_row.h"
#include "src/workspace/ws/ws_services.h"
#include "support/store_fake.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::page_text;

struct Seen {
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
};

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

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string store_text_shot, std::string submit_shot) {
  seen->store_text_step = co_await test::go_to_step("Store text");
  seen->description =
      co_await page_text("const e = document.querySelector('.meta-body textarea'); return e ? e.value : '<none>';");
  seen->store_text_shot = co_await test::save_screenshot_once_shown(window, store_text_shot);

  seen->submit_step = co_await test::go_to_step("Submit");
  seen->release_button = co_await test::read_text("button.btn-publish-android");
  seen->release_status = co_await page_text(kReleaseAndWait);
  seen->release_status_class = co_await page_text(
      "const s = [...document.querySelectorAll('.release-stage')]"
      "  .find((x) => x.querySelector('h3').textContent === '2 · Release');"
      "return s.querySelector('.publish-status-row .publish-status').className;");
  seen->drawer_chip = co_await test::read_text(".drawer-chip-active strong");
  seen->history_action = co_await test::read_text("table.history tbody tr td:last-child");
  seen->submit_shot = co_await test::save_screenshot_once_shown(window, submit_shot);
}

TEST(SubmitWindow, ReleaseToGooglePlayRunsEndToEnd) {
  test::TestHome home;
  test::ScopedEnv play_key_env("GOOGLE_PLAY_JSON_KEY", std::nullopt);
  test::ScopedEnv package_env("ANDROID_PACKAGE_NAME", std::nullopt);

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

  test::ProjectWorld world(project.path());
  // The file is no real bundle: the checks of a built bundle, tested on their own,
  // would hold the release back as soon as they had run.
  auto services = std::make_shared<WsServices>(*world.services);
  services->verify_aab = [](fs::path, std::string, ProjectState, BuiltFile) {
    return std::vector<CheckRow>{{"Signed", "SHA-256 00:11:22:33:44:55:66:77…", true},
                                 {"Version", "1.2.0 (45)", true}};
  };
  world.services = std::move(services);
  test::WebEngineApp app;

  Seen seen;
  const std::string store_text_shot = test::shot_path("store-text-window.png");
  const std::string submit_shot = test::shot_path("submit-window.png");
  const test::WindowRun ran =
      test::run_window(world.root(), std::chrono::seconds(120), [&](platform::WebWindow* window) {
        return drive(&seen, window, store_text_shot, submit_shot);
      });

  EXPECT_TRUE(ran.first_render);
  EXPECT_EQ(seen.store_text_step, "Store text");
  EXPECT_EQ(seen.description, "Boats in the harbour.");
  EXPECT_EQ(seen.submit_step, "Submit");
  EXPECT_EQ(seen.release_button, "Release AAB");
  EXPECT_EQ(seen.release_status, "1.2.0 (45) on internal");
  EXPECT_EQ(seen.release_status_class, "publish-status publish-success");
  EXPECT_EQ(seen.drawer_chip, "Play release");
  EXPECT_EQ(seen.history_action, "Released to internal (draft)");
  EXPECT_TRUE(ran.done);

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
