// The fixture of the publishing job tests: a project folder whose .env names an
// App Store Connect key and a Google service-account key made for the test, and
// the loopback store fake that every store request goes to.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "src/workspace/mod/env_files.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/stores/store_request.h"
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

// The first bytes of a PNG of this size (signature and header chunk): all that
// the size checks read.
inline std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  out += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  out += std::string("\x08\x06\0\0\0\0\0\0\0", 9);  // depth, colour type, methods, CRC
  return out;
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
    // Every App Store Connect token is held to the service's checks.
    store_.verify_tokens(shared_key(true).public_pem, "K1");
  }

  // A Play job (`run` gives its outcome) refuses an ANDROID_PACKAGE_NAME that only
  // a stray ambient .env supplies before any request, and sends to the package a
  // project's own .env or fastlane/.env chooses.
  template <typename Run>
  void expect_stray_ambient_package_refused(Run run) {
    TempDir elsewhere;
    ScopedAmbientEnvFolders ambient({elsewhere.path()});
    struct Case {
      std::string what;
      std::string ambient_package;
      std::string project_env;   // lines added to the project's .env
      std::string fastlane_env;  // the project's fastlane/.env, when not empty
      std::string sent_to;       // the package the edit is opened for; empty: refused
    };
    const Case cases[] = {
        {"ambient package of another app", "com.other.app", "", "", ""},
        {"ambient package of this app", "com.example.android", "", "", "com.example.android"},
        {"the project's .env chooses another", "com.other.app", "ANDROID_PACKAGE_NAME=com.mine.app\n", "",
         "com.mine.app"},
        {"the project's fastlane/.env chooses another", "com.other.app", "", "ANDROID_PACKAGE_NAME=com.mine.app\n",
         "com.mine.app"},
    };
    for (const Case& c : cases) {
      elsewhere.write(".env", "ANDROID_PACKAGE_NAME=" + c.ambient_package + "\n");
      write_keys(c.project_env);
      std::filesystem::remove(project_ / "fastlane/.env");
      if (!c.fastlane_env.empty()) project_.write("fastlane/.env", c.fastlane_env);
      const std::size_t before = store_.seen().size();
      const auto got = run();
      if (c.sent_to.empty()) {
        EXPECT_EQ(got.status, JobStatus::failed("ANDROID_PACKAGE_NAME in " + (elsewhere / ".env").string() +
                                                " is com.other.app, but this project's Android package is "
                                                "com.example.android; nothing was sent"))
            << c.what;
        EXPECT_FALSE(got.release) << c.what;
        EXPECT_EQ(store_.seen().size(), before) << c.what;  // not even the token exchange
      } else {
        const std::vector<FakeRequest> opened = store_.seen("edits.insert");
        ASSERT_FALSE(opened.empty()) << c.what;
        EXPECT_EQ(opened.back().path, "/androidpublisher/v3/applications/" + c.sent_to + "/edits") << c.what;
        EXPECT_GT(store_.seen().size(), before + 1) << c.what;
      }
    }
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
