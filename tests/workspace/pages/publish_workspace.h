// A workspace over a temporary project whose .env names an App Store Connect key
// and a Google service-account key made for the test, with the loopback store
// fake that every store request goes to: the fixture of the publishing starters
// and of the Store text and Submit pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/project/project_state.h"
#include "tests/support/workspace_fixture.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq::test {

class PublishWorkspaceTest : public WorkspaceTest {
 protected:
  // A project for both stores with one language, a valid version and identifiers.
  static ProjectState publish_project() {
    ProjectState s = default_project_state();
    s.app_name = "Harbour";
    s.project_slug = "harbour";
    s.ios_bundle_id = "com.example.ios";
    s.android_bundle_id = "com.example.android";
    s.version = "1.2.0";
    s.platform_type = PlatformType::IosAndroid;
    s.locales = {"en-US"};
    s.locale = "en-US";
    return s;
  }

  // Both stores' settings in the project's .env, and the Google token reply.
  void write_keys() {
    const auto p8 = project_dir().write("AuthKey_K1.p8", shared_key(true).private_pem);
    const StoreJson account = {{"client_email", "ci@proj.iam.test"}, {"private_key", shared_key(false).private_pem}};
    const auto sa = project_dir().write("sa.json", account.dump());
    project_dir().write(".env",
                        "APP_STORE_CONNECT_API_KEY_KEY_ID=K1\n"
                        "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-1\n"
                        "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" +
                            p8.string() + "\nGOOGLE_PLAY_JSON_KEY=" + sa.string() + "\n");
    store_.on("google.token", {StoreServer::json(200, R"({"access_token":"ya29.play"})")});
  }

  // The replies of a Play release that goes through (no Gradle file, so Play's
  // codes are not read).
  void script_play_release() {
    store_.on("edits.insert", {StoreServer::json(200, R"({"id":"e1"})")});
    store_.on("edits.bundles.upload", {StoreServer::json(200, R"({"versionCode":45})")});
    store_.on("edits.tracks.update", {StoreServer::json(200, R"({"track":"internal"})")});
    store_.on("edits.commit", {StoreServer::json(200, "{}")});
  }

  // A built file directly in the project folder.
  std::filesystem::path built(const std::string& name) { return project_dir().write(name, "bundle-bytes"); }

  // Lets every queued task and pool job run to its end.
  void run_jobs() {
    ASSERT_TRUE(advance_until([&] { return !any_job_running(); }, std::chrono::seconds(60)));
  }
  bool any_job_running() const {
    const JobStates j = ws().job_states();
    for (JobKind k : kAllJobKinds) {
      if (job_status(j, k).is_running()) return true;
    }
    return false;
  }

  ScopedEnv no_key_id_{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  ScopedEnv no_issuer_{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", std::nullopt};
  ScopedEnv no_path_{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt};
  ScopedEnv no_play_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  ScopedEnv no_package_{"ANDROID_PACKAGE_NAME", std::nullopt};
  StoreFake store_;
};

}  // namespace mq::test
