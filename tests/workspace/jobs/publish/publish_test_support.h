// The fixture of the publishing job tests: a project folder whose .env names an
// App Store Connect key and a Google service-account key made for the test, and
// the loopback store fake that every store request goes to.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "src/workspace/stores/store_request.h"
#include "src/workspace/view/job_types.h"
#include "tests/support/global_seams.h"
#include "tests/support/store_fake.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq {

// Statuses read as text in failure messages.
inline void PrintTo(const JobStatus& status, std::ostream* out) {
  static constexpr const char* kPhases[] = {"idle", "running", "finished", "failed"};
  *out << kPhases[static_cast<int>(status.phase())] << " \"" << status.text().value_or("") << "\"";
}

}  // namespace mq

namespace mq::test {

// Keys are slow to make: one of each kind for the whole run.
inline const TestKey& shared_key(bool ec_p256) {
  static const TestKey ec = make_test_key(true);
  static const TestKey rsa = make_test_key(false);
  return ec_p256 ? ec : rsa;
}

class PublishJobTest : public SeamResetTest {
 protected:
  // Both stores' settings in the project's .env; `extra` lines are added to it.
  void write_keys(const std::string& extra = "") {
    auto p8 = project_.write("AuthKey_K1.p8", shared_key(true).private_pem);
    StoreJson account = {{"client_email", "ci@proj.iam.test"}, {"private_key", shared_key(false).private_pem}};
    auto sa = project_.write("sa.json", account.dump());
    project_.write(".env",
                   "APP_STORE_CONNECT_API_KEY_KEY_ID=K1\n"
                   "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-1\n"
                   "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" +
                       p8.string() +
                       "\n"
                       "GOOGLE_PLAY_JSON_KEY=" +
                       sa.string() + "\n" + extra);
    store_.on("google.token", {StoreServer::json(200, R"({"access_token":"ya29.play"})")});
  }

  static StoreServer::Reply json(int status, std::string body) { return StoreServer::json(status, std::move(body)); }

  ScopedEnv no_key_id_{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  ScopedEnv no_issuer_{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", std::nullopt};
  ScopedEnv no_path_{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt};
  ScopedEnv no_play_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  ScopedEnv no_package_{"ANDROID_PACKAGE_NAME", std::nullopt};
  TempDir project_;
  StoreFake store_;
};

}  // namespace mq::test
