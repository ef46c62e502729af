// What the tests of the kit's services share: a kit record whose requests go
// through the application's HTTP function, a temporary local data folder, the
// opt-out variables cleared, and a loopback server to answer the requests.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/telemetry.h"
#include "src/app/kit_http.h"
#include "tests/support/global_seams.h"
#include "tests/support/temp_dir.h"

namespace kit::test {

inline KitApp test_app(std::string_view id = "marquelind") {
  return KitApp{id, "Marquelind", "0.1.68", "framequill", mq::http_request_for_kit};
}

class Loopback {
 public:
  Loopback() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Loopback() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Paths asked of a loopback server, in order, safe from its threads.
class RequestLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t size() const { return entries().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A temporary local data folder, no opt-out variable and no endpoint override
// from the developer's environment, the kit record in place, and the process-wide
// seams (telemetry's login-shell values and app-started flag among them) reset.
class ServiceEnv {
 public:
  explicit ServiceEnv(const KitApp* app)
      : data_("XDG_DATA_HOME", (temp_ / "data").string()),
        home_("HOME", (temp_ / "home").string()),
        shell_("SHELL", ""),
        v1_("DISABLE_UPDATE_CHECK", std::nullopt),
        v2_("DO_NOT_TRACK", std::nullopt),
        v3_("ORTAVELA_NO_TELEMETRY", std::nullopt),
        v4_("MARQUELIND_NO_TELEMETRY", std::nullopt),
        u1_("ORTAVELA_UPDATE_URL", std::nullopt),
        u2_("ORTAVELA_PING_URL", std::nullopt),
        u3_("ORTAVELA_NOTICE_BASE", std::nullopt),
        scoped_(app) {}
  const mq::test::TempDir& temp() const { return temp_; }
  std::filesystem::path ortavela() const { return temp_ / "data" / "ortavela"; }
  std::filesystem::path telemetry() const { return ortavela() / "telemetry" / "framequill"; }

 private:
  mq::test::SeamReset seams_;  // first: undone after the record below is put back
  mq::test::TempDir temp_;
  mq::test::ScopedEnv data_, home_, shell_, v1_, v2_, v3_, v4_, u1_, u2_, u3_;
  ScopedServiceApp scoped_;
};

}  // namespace kit::test
