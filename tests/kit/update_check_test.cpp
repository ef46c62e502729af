// The update check: versions, the manifest's download choice, in-place
// qualification, the daily task against a loopback server, the update record.
#include <gtest/gtest.h>

#include "desktop-kit/src/update_check.h"
#include "src/core/civil_time.h"
#include "tests/kit/service_fixture.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using kit::test::ServiceEnv;
namespace fs = std::filesystem;

// Feeds manifests to the update check and compares the offers that come out, first by direct calls
// and then through the task that fetches the manifest over HTTP. A manifest yields an offer only
// for a version above the running one; the offer's address then decides the file name and whether
// the program can be replaced in place. The task tests fetch from a loopback server and move time
// by hand, with host.settle after each host.advance so that the task can act on it. The last test
// covers the note an installation leaves for the next start.
const char* kPage = "https://site/en/apps/marquelind";

// Pastes windows_map in unquoted as the JSON value of "windows", so it has to be a complete JSON
// value itself. The default is a map with no downloads.
std::string manifest(const std::string& version, const std::string& windows_map = "{}") {
  return R"({"version":")" + version + R"(","tag":"t1","platforms":{"windows":)" + windows_map + "}}";
}

// Fixes the running version at 0.1.68 and the platform at Windows on x86_64, so that the manifest
// is the only thing that varies.
std::optional<kit::UpdateOffer> windows_offer(const std::string& text) {
  return kit::pick_update_offer(text, "0.1.68", "windows", "x86_64", kPage);
}

// Version 0.2.0 is above the running 0.1.68, so "no offer" can only be caused by the map.
std::string offered_url(const std::string& windows_map) {
  auto offer = windows_offer(manifest("0.2.0", windows_map));
  return offer ? offer->url : "no offer";
}

TEST(UpdateVersions, ParseAndCompare) {
  struct Case {
    const char* text;
    std::optional<kit::AppVersion> version;
  };
  // Leading lower-case "v"s and a leading "+" are skipped, and whatever follows the third number
  // is dropped, be it a suffix or a fourth part. 4294967296 is 2^32, one more than an unsigned
  // 32-bit number holds, and is refused instead of wrapping to 0.
  const Case cases[] = {
      {"1.2.3", kit::AppVersion{1, 2, 3}},    {"vv1.2.3", kit::AppVersion{1, 2, 3}},
      {"1.2.3-beta.1", kit::AppVersion{1, 2, 3}}, {"1.2.3+build", kit::AppVersion{1, 2, 3}},
      {"1.2.3.4", kit::AppVersion{1, 2, 3}},  {"+1.2.3", kit::AppVersion{1, 2, 3}},
      {"1.2", std::nullopt},                  {"V1.2.3", std::nullopt},
      {"1..3", std::nullopt},                 {"1.2.4294967296", std::nullopt},
      {"1.2.x", std::nullopt},                {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kit::parse_app_version(c.text), c.version) << c.text;

  // 0.1.68-rc1 loses its suffix and equals the running version, so it is no offer either.
  for (const char* older : {"0.1.68", "0.1.67", "0.0.99", "0.1.68-rc1"}) {
    EXPECT_FALSE(windows_offer(manifest(older))) << older;
  }
  for (const char* newer : {"0.1.69", "0.2.0", "1.0.0"}) {
    auto offer = windows_offer(manifest(newer));
    ASSERT_TRUE(offer) << newer;
    EXPECT_EQ(*offer, (kit::UpdateOffer{newer, "t1", kPage, ""})) << "no download: the application's page";
  }
  // Here the running version is the unreadable one: "0.1" has two parts, and without a version to
  // compare with nothing is offered.
  EXPECT_FALSE(kit::pick_update_offer(manifest("0.2.0"), "0.1", "windows", "x86_64", kPage));
  // A repeated key is refused even when both values agree, and a download entry without an address
  // voids the whole manifest instead of falling back to the page.
  for (const char* broken : {"", "[]", R"({"tag":"x"})", R"({"version":"0.2.0","version":"0.2.0"})",
                             R"({"version":"0.2.0","platforms":{"windows":{"exe":{"sha256":"ab"}}}})"}) {
    EXPECT_FALSE(windows_offer(broken)) << broken;
  }
}

TEST(UpdateDownloads, TheChoiceFromTheMap) {
  struct Case {
    const char* map;
    const char* url;
  };
  // With both installers present the msi wins. For x86_64, "x64" is taken before
  // "setup-x86_64-long", and "app-x86_64" before "app-amd64". A single entry is taken whatever its
  // name, but between two unknown names there is no guess and the offer leads to the page, which
  // gets no src marker.
  const Case cases[] = {
      {R"({"exe":{"url":"e"},"msi":{"url":"m"}})", "m?src=updater"},
      {R"({"setup-x86_64-long":{"url":"long"},"x64":{"url":"x64"}})", "x64?src=updater"},
      {R"({"app-amd64":{"url":"amd"},"app-x86_64":{"url":"x86"}})", "x86?src=updater"},
      {R"({"whatever":{"url":"only"}})", "only?src=updater"},
      {R"({"one":{"url":"a"},"two":{"url":"b"}})", kPage},
      {R"({"msi":{"url":""},"exe":{"url":"e"}})", kPage},
      // an address with a query of its own gets the marker as one more parameter
      {R"({"exe":{"url":"https://d/s.exe?token=1"}})", "https://d/s.exe?token=1&src=updater"},
  };
  for (const auto& c : cases) EXPECT_EQ(offered_url(c.map), c.url) << c.map;

  auto offer = windows_offer(manifest("0.2.0", R"({"exe":{"url":"https://d/s.exe","sha256":"ab"}})"));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->sha256, "ab");
  // Linux prefers the deb to the tarball. A platform the manifest doesn't list still gets the
  // offer, with the page as its address.
  const std::string linux_manifest =
      R"({"version":"0.2.0","platforms":{"linux":{"deb":{"url":"d"},"tarball":{"url":"t"}}}})";
  EXPECT_EQ(kit::pick_update_offer(linux_manifest, "0.1.68", "linux", "x86_64", kPage)->url, "d?src=updater");
  EXPECT_EQ(kit::pick_update_offer(linux_manifest, "0.1.68", "plan9", "x86_64", kPage)->url, kPage);
}

TEST(UpdateDownloads, FileNamesAndInPlaceQualification) {
  // The name is the last path segment, and one that is empty, starts with a dot or holds a colon
  // or backslash is replaced by "update". In the last address the query is cut before the last
  // slash is looked for; otherwise the result would be y.exe.
  for (const char* odd : {"https://d/", "https://d/.hidden.exe", "https://d/a:b.exe", "https://d/a\\b.exe",
                          "https://d/?x=/y.exe"}) {
    EXPECT_EQ(kit::download_file_name(odd), "update") << odd;
  }
  EXPECT_EQ(kit::download_file_name("https://d/x/Setup.EXE?src=updater#f"), "Setup.EXE");
  EXPECT_EQ(kit::download_file_name("plain"), "plain");

  mq::test::TempDir program_dir;
  auto program = program_dir.write("app/marquelind", "");
  EXPECT_FALSE(kit::self_update_target_for("https://d/setup.exe", program)) << "no uninstaller";
  // Written in upper case to show that the search for the uninstaller ignores case, as does the
  // check for .exe below.
  program_dir.write("app/UNINS000.EXE", "");
  EXPECT_EQ(kit::self_update_target_for("https://d/Setup.EXE?src=updater", program), program);
  EXPECT_FALSE(kit::self_update_target_for("https://d/setup.msi", program));
  // The file name falls back to "update", which is no .exe.
  EXPECT_FALSE(kit::self_update_target_for("https://d/", program));
  EXPECT_FALSE(kit::self_update_target_for("https://d/setup.exe", std::nullopt));

  // this program's own folder holds no uninstaller
  EXPECT_FALSE(kit::can_install_in_place({"0.2.0", "", "https://d/setup.exe?src=updater", "ab"}));
  EXPECT_FALSE(kit::can_install_in_place({"0.2.0", "", "https://d/setup.exe", ""}));
}

// Serves manifest_ from a loopback server and logs the User-Agent of each request, so the log's
// size is the number of fetches. Member order matters: env_ takes the address of app_, and url_
// asks server_ for its address.
class UpdateTask : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req.get_header_value("User-Agent"));
      // httplib calls handlers on its own threads while the test may be publishing, so both sides
      // take the mutex.
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
  }
  // Lists a download for both platforms; the test below expects the Linux one. There is no tag, so
  // the offer's tag is empty.
  void publish(const std::string& version) {
    std::lock_guard lock(mutex_);
    manifest_ = R"({"version":")" + version +
                R"(","platforms":{"windows":{"exe":{"url":"https://d/setup.exe","sha256":"ab"}},)"
                R"("linux":{"appimage":{"url":"https://d/app.AppImage","sha256":"cd"}}}})";
  }

  kit::KitApp app_ = kit::test::test_app();
  ServiceEnv env_{&app_};
  kit::test::Loopback server_;
  kit::test::RequestLog log_;
  std::mutex mutex_;
  std::string manifest_ = "{}";
  mq::test::ScopedEnv url_{"ORTAVELA_UPDATE_URL", server_.url("/latest.json")};
};

TEST_F(UpdateTask, ChecksDailyAndOffersEachVersionOnce) {
  // The wall clock is this variable, read through the lambda at each query. It moves separately
  // from host.advance, which only drives timers, so a test has to step both.
  std::int64_t wall = 1766361600;
  mq::ScopedClock clock([&] { return wall; });
  publish("0.1.69");
  ui::TestHost host;
  // Starts at true so that the task's own answer, false, can be told from an untouched signal.
  auto in_place = ui::make_signal(true);
  auto offer = ui::make_signal(std::optional<kit::UpdateOffer>());
  std::vector<std::string> told;
  ui::spawn(kit::update_check_task([&](std::string v) { told.push_back(std::move(v)); }, ui::make_signal(true), in_place, offer));
  host.settle();
  // The first fetch comes 3 seconds after the start: none at 2, one at 3.
  host.advance(2s);
  host.settle();
  EXPECT_EQ(log_.size(), 0u);
  host.advance(1s);
  host.settle();
  ASSERT_EQ(log_.entries(), (std::vector<std::string>{"marquelind/0.1.68 (updater)"}));
  ASSERT_TRUE(offer.peek());
  EXPECT_EQ(*offer.peek(), (kit::UpdateOffer{"0.1.69", "", "https://d/app.AppImage?src=updater", "cd"}));
  EXPECT_FALSE(in_place.peek()) << "only an installer beside its uninstaller qualifies";
  EXPECT_EQ(told, (std::vector<std::string>{"0.1.69"}));

  offer.set(std::nullopt);  // the user hid the banner
  // 23 steps of an hour make 82800 seconds, short of a day's 86400; the step after the loop
  // completes the day and brings the second fetch.
  for (int hour = 1; hour < 24; ++hour) {
    wall += 3600;
    host.advance(3600s);
    host.settle();
  }
  EXPECT_EQ(log_.size(), 1u) << "less than a day has passed";
  wall += 3600;
  host.advance(3600s);
  host.settle();
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_FALSE(offer.peek()) << "the same version is not offered again";

  publish("0.1.70");
  // The wall clock now reads earlier than the last check. The task checks again at the next hourly
  // step instead of waiting until a day has passed from a time that lies ahead.
  wall -= 10;  // the clock went back
  host.advance(3600s);
  host.settle();
  EXPECT_EQ(log_.size(), 3u);
  ASSERT_TRUE(offer.peek());
  EXPECT_EQ(offer.peek()->version, "0.1.70");
  EXPECT_EQ(told, (std::vector<std::string>{"0.1.69", "0.1.70"}));
  EXPECT_FALSE(fs::exists(env_.telemetry() / "events.jsonl")) << "the callback replaces the event";
}

TEST_F(UpdateTask, DisabledOrUninitialisedFetchesNothing) {
  publish("0.1.69");
  ui::TestHost host;
  auto in_place = ui::make_signal(false);
  auto offer = ui::make_signal(std::optional<kit::UpdateOffer>());
  {
    // The scope covers the 3 seconds after which an enabled task fetches, then ends, so the second
    // half tests the missing application alone.
    mq::test::ScopedEnv off("DISABLE_UPDATE_CHECK", "");
    ui::spawn(kit::update_check_task({}, ui::make_signal(true), in_place, offer));
    host.settle();
    host.advance(3s);
    host.settle();
  }
  kit::ScopedServiceApp none(nullptr);
  ui::spawn(kit::update_check_task({}, ui::make_signal(true), in_place, offer));
  host.settle();
  host.advance(3s);
  host.settle();
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_FALSE(offer.peek());
}

TEST_F(UpdateTask, WithoutACallbackTheOfferIsRecorded) {
  kit::set_login_env_values({});
  kit::mark_telemetry_informed();
  publish("1.0.0");
  ui::TestHost host;
  auto in_place = ui::make_signal(false);
  auto offer = ui::make_signal(std::optional<kit::UpdateOffer>());
  // An empty callback sends the offer to the event log instead. It is the second line there, hence
  // the size check before indexing.
  ui::spawn(kit::update_check_task({}, ui::make_signal(true), in_place, offer));
  host.settle();
  host.advance(3s);
  host.settle();
  auto lines = kit::read_event_lines(mq::test::slurp(env_.telemetry() / "events.jsonl"), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].n, "update_offered");
  EXPECT_EQ(lines[1].p.at("to"), "1.0.0");
}

TEST_F(UpdateTask, TheRecordOfAnInstallationIsReadOnce) {
  auto path = kit::update_record_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, env_.ortavela() / "updates" / "marquelind.txt");
  struct Case {
    const char* content;
    std::optional<std::string> result;
  };
  // The first line names the version that was being installed, the second what went wrong. Only a
  // version above the running 0.1.68 means that the installation failed; an equal, older or
  // unreadable one gives no message. With the version alone a standard sentence is used, and lines
  // after the second are ignored.
  const Case cases[] = {
      {"0.1.69\nthe installer failed\nlater line\n", "the installer failed"},
      {"0.1.69\r\nthe installer failed\r\n", "the installer failed"},
      {"0.1.69\n", "the update didn't finish after the app quit"},
      {"0.1.68\nfailed\n", std::nullopt},
      {"0.1.0\n", std::nullopt},
      {"garbage\nfailed\n", std::nullopt},
      {"", std::nullopt},
  };
  // Reading removes the file whatever it held, so a message is shown once. The next round writes
  // it anew, by its path relative to the temporary folder.
  for (const auto& c : cases) {
    env_.temp().write(fs::relative(*path, env_.temp().path()), c.content);
    EXPECT_EQ(kit::read_update_record(), c.result) << c.content;
    EXPECT_FALSE(fs::exists(*path)) << c.content;
  }
  EXPECT_FALSE(kit::read_update_record());
}

}  // namespace
