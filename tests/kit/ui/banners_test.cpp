// The banner stack over the kit's real tasks on the manual clock, against a
// loopback server for the manifest, the notices and the ping: what each state
// shows, what each button does, the consent question and its effect, and two
// stacks sharing the process's telemetry.
#include "desktop-kit/src/ui/banners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "desktop-kit/src/notice.h"
#include "src/core/civil_time.h"
#include "tests/kit/service_fixture.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Fixture for the stack tests. A test first sets the stored consent and the bodies the server will
// return, then mounts, because mounting already runs the first update check and notice fetch. What
// follows is read back from the rendered page, the queued events, the request log and the opened
// links.
class BannersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler keeps a pointer to the body member, not a copy of the text, so a body changed in
    // mid-test is what the next request gets. The path is captured by value because the handler
    // outlives this call.
    auto serve = [this](const std::string& path, std::string* body) {
      server_.server().Get(path, [this, body, path](const httplib::Request&, httplib::Response& res) {
        log_.add(path);
        // The server answers on its own threads while the test may be replacing a body, so both
        // sides take this mutex.
        std::lock_guard lock(mutex_);
        // An empty body means nothing is published, and the route answers 404. That is the state
        // of all three bodies until a test fills one.
        if (body->empty()) {
          res.status = 404;
          return;
        }
        res.set_content(*body, "application/json");
      });
    };
    serve("/latest.json", &manifest_);
    serve("/downloads/marquelind/notice.json", &notice_);
    serve("/downloads/notice.json", &shared_notice_);
    server_.server().Get("/ping", [this](const httplib::Request&, httplib::Response& res) {
      log_.add("/ping");
      res.set_content("ok", "text/plain");
    });
  }

  // A newer version whose Linux download is `url`.
  void offer_version(const std::string& version, const std::string& url = "https://d/app.AppImage") {
    std::lock_guard lock(mutex_);
    // The values are spliced in without escaping, so neither may hold a quote or a backslash. The
    // digest is always "ab", which the in-place test expects to find in its offer.
    manifest_ = R"({"version":")" + version + R"(","platforms":{"linux":{"appimage":{"url":")" + url +
                R"(","sha256":"ab"}}}})";
  }
  void publish_notice(std::string json) {
    std::lock_guard lock(mutex_);
    notice_ = std::move(json);
  }
  // Writes an already answered state to disk, so the consent question does not appear. Call it
  // before mounting: the stack consults the stored answer when it starts.
  void answer_consent(bool yes) {
    kit::TelemetryState state;
    state.consent = yes;
    state.informed = true;
    state.install_id = "0123456789abcdef0123456789abcdef";
    kit::save_telemetry_state(env_.telemetry(), state);
  }

  // Mounts the stack with the test's link opener and lets the update check (3 s)
  // and the notice (4 s) run.
  void mount(kit::BannersProps props = {}) {
    // A test that passes its own opener keeps it. Otherwise links land in opened_ and are reported
    // as opened.
    if (!props.open_url) {
      props.open_url = [this](std::string_view url) {
        opened_.emplace_back(url);
        return true;
      };
    }
    host_.mount(ui::component(kit::Banners, std::move(props)));
    host_.advance(4s);
  }

  // Finds the update banner by exclusion: a notice carries the same kit-banner class and is
  // skipped, and the child selector leaves out the consent question, which sits outside the stack.
  // The pointer belongs to the host's page, so look it up again after a click or a clock step.
  const ui::DomNode* update_banner() const {
    for (const auto* n : host_.find_all(".kit-banners > .kit-banner")) {
      if (!n->has_class("kit-notice")) return n;
    }
    return nullptr;
  }
  std::string update_text() const {
    const auto* banner = update_banner();
    // The text is the banner's first child, ahead of the buttons. The placeholder turns a missing
    // banner into a readable mismatch rather than a null dereference.
    return banner ? banner->children().front()->text() : "<no update banner>";
  }
  Texts buttons(std::string_view selector) const {
    Texts out;
    for (const auto* n : host_.find_all(std::string(selector) + " button")) out.push_back(n->text());
    return out;
  }
  // Reads event names from the queue file itself, in file order, so it sees what was really
  // written. With no file the result is an empty list.
  std::vector<std::string> queued() const {
    std::vector<std::string> names;
    for (const auto& line : kit::read_event_lines(mq::test::slurp(env_.telemetry() / "events.jsonl"), 0)) {
      names.push_back(line.n);
    }
    return names;
  }

  // Declaration order matters from here on: env_ takes the address of app_, and the three
  // environment overrides below need the URL of a server that already exists.
  kit::KitApp app_ = kit::test::test_app();
  kit::test::ServiceEnv env_{&app_};
  kit::test::Loopback server_;
  kit::test::RequestLog log_;
  std::mutex mutex_;
  std::string manifest_, notice_, shared_notice_;
  mq::test::ScopedEnv update_url_{"ORTAVELA_UPDATE_URL", server_.url("/latest.json")};
  mq::test::ScopedEnv notice_base_{"ORTAVELA_NOTICE_BASE", server_.url("")};
  mq::test::ScopedEnv ping_url_{"ORTAVELA_PING_URL", server_.url("/ping")};
  std::vector<std::string> opened_;
  ui::TestHost host_;  // last: it goes first, before the seams are put back
};

TEST_F(BannersTest, NothingToShowLeavesAnEmptyClickThroughStack) {
  answer_consent(true);
  mount();
  EXPECT_EQ(host_.html(), "<div class=\"kit-banners\"></div>");
  // Order and count both matter. The product's own notice path is asked before the shared one, and
  // no ping has gone out after four seconds.
  EXPECT_EQ(log_.entries(), (Texts{"/latest.json", "/downloads/marquelind/notice.json", "/downloads/notice.json"}));

  // The application's own banners come inside the stack, after the kit's.
  ui::TestHost other;
  kit::BannersProps props;
  props.children = ui::div().cls("app-banner").text("mine");
  other.mount(ui::component(kit::Banners, std::move(props)));
  EXPECT_EQ(other.html(), "<div class=\"kit-banners\"><div class=\"app-banner\">mine</div></div>");
}

TEST_F(BannersTest, AnOfferThisCopyCannotInstallOffersDownload) {
  answer_consent(true);
  offer_version("0.1.69");
  mount();
  ASSERT_TRUE(update_banner());
  EXPECT_EQ(update_banner()->attr("role"), "status");
  EXPECT_EQ(update_text(), "Marquelind 0.1.69 is available (you have 0.1.68).");
  EXPECT_EQ(host_.find(".kit-banner .kit-banner-text strong")->text(), "0.1.69");
  EXPECT_EQ(buttons(".kit-banners > .kit-banner"), (Texts{"Download", "×"}));
  const auto* close = host_.find(".kit-banner .kit-banner-close");
  EXPECT_EQ(close->attr("title"), "Hide until the next launch");
  EXPECT_EQ(close->attr("aria-label"), "Hide the update notice");
  // The offer is recorded when the banner appears, before any click, and after the start event.
  EXPECT_EQ(queued(), (Texts{"app_started", "update_offered"}));

  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-link"));
  // The manifest's URL is opened with "?src=updater" appended.
  EXPECT_EQ(opened_, (Texts{"https://d/app.AppImage?src=updater"}));
  EXPECT_TRUE(update_banner()) << "the banner stays";
  EXPECT_EQ(queued(), (Texts{"app_started", "update_offered", "update_clicked"}));

  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-close"));
  EXPECT_FALSE(update_banner());
  EXPECT_EQ(host_.html(), "<div class=\"kit-banners\"></div>");
}

TEST_F(BannersTest, HiddenOffersComeBackOnlyForAnotherVersion) {
  std::int64_t wall = 1766361600;
  // The clock reads wall by reference, so raising the variable moves the time seen through it.
  mq::ScopedClock clock([&] { return wall; });
  answer_consent(true);
  offer_version("0.1.69");
  mount();
  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-close"));
  auto next_day = [&] {
    for (int hour = 0; hour < 24; ++hour) {
      // Wall time and the host's timers move together, one hour at a time for 24 steps. Wall time
      // goes first, so a task woken during the step already sees the later hour.
      wall += 3600;
      host_.advance(3600s);
    }
  };
  next_day();
  // The server still offers 0.1.69 here, so the banner is absent because hiding is remembered by
  // version. Offering 0.1.70 then brings it back.
  EXPECT_FALSE(update_banner()) << "the same version stays hidden";
  offer_version("0.1.70");
  next_day();
  EXPECT_EQ(update_text(), "Marquelind 0.1.70 is available (you have 0.1.68).");
}

TEST_F(BannersTest, CallbacksReplaceTheKitsEventsAndTelemetryOffRecordsNothing) {
  answer_consent(true);
  offer_version("0.1.69");
  Texts offered, clicked;
  kit::BannersProps props;
  props.on_update_offered = [&](const std::string& v) { offered.push_back("offered " + v); };
  props.on_update_clicked = [&](const std::string& v) { clicked.push_back("clicked " + v); };
  mount(std::move(props));
  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-link"));
  EXPECT_EQ(offered, (Texts{"offered 0.1.69"}));
  EXPECT_EQ(clicked, (Texts{"clicked 0.1.69"}));
  // The offer and the click went to the callbacks, so the queue holds just the start event.
  EXPECT_EQ(queued(), (Texts{"app_started"}));
  EXPECT_EQ(opened_.size(), 1u);

  // Clears what the first stack wrote. Anything the second one recorded would bring the file back
  // and show up in the last check.
  fs::remove(env_.telemetry() / "events.jsonl");
  ui::TestHost off;
  kit::BannersProps quiet;
  quiet.telemetry_on = false;
  quiet.open_url = [this](std::string_view url) {
    opened_.emplace_back(url);
    return true;
  };
  off.mount(ui::component(kit::Banners, std::move(quiet)));
  off.advance(4s);
  ASSERT_TRUE(off.click(".kit-banner .kit-banner-link"));
  // The count covers both stacks: one link from the first click and one from this one.
  EXPECT_EQ(opened_.size(), 2u) << "the page still opens";
  EXPECT_EQ(queued(), Texts{});
}

// An offer that qualifies for an in-place install, from a program folder that
// holds its installer's uninstaller.
class InPlaceBannersTest : public BannersTest {
 protected:
  void SetUp() override {
    // The base must run first because it registers the routes. The consent and the offer are then
    // in place before a test mounts.
    BannersTest::SetUp();
    answer_consent(true);
    // The URL still sits in the manifest's Linux AppImage entry; just the file name differs from
    // the default offer.
    offer_version("0.1.69", "https://d/setup.exe");
  }
  mq::test::TempDir program_dir_;
  fs::path program_ = program_dir_.write("app/marquelind", "");
  fs::path uninstaller_ = program_dir_.write("app/unins000.exe", "");
  // Comes last because it needs the path written above, and is undone first, while the folder
  // still exists.
  kit::ScopedRunningProgram running_{program_};
};

// Stands for the installation: reports each stage a second apart on the
// virtual clock, then fails.
ui::Task<void> staged_install(kit::UpdateOffer, ui::Signal<std::optional<kit::InstallStage>> stage,
                              ui::Signal<std::optional<std::string>> error) {
  // Waiting first leaves a second in which the banner shows its own starting text, before any
  // stage is reported.
  co_await ui::sleep(1s);
  stage.set(kit::InstallStage{kit::InstallStage::Kind::Downloading, 3456789});
  co_await ui::sleep(1s);
  stage.set(kit::InstallStage{kit::InstallStage::Kind::Checking, 0});
  co_await ui::sleep(1s);
  stage.set(kit::InstallStage{kit::InstallStage::Kind::Installing, 0});
  co_await ui::sleep(1s);
  // The error is set before the stage is cleared, so the reason is already there when the progress
  // text goes away.
  error.set("the download doesn't match the published digest");
  stage.set(std::nullopt);
}

TEST_F(InPlaceBannersTest, InstallShowsEachStageWithoutButtonsThenTheFailure) {
  std::vector<kit::UpdateOffer> started;
  kit::BannersProps props;
  props.install_update = [&](kit::UpdateOffer offer, auto stage, auto error) {
    // Copied before the offer is moved into the task on the next line, so the test can compare it
    // later.
    started.push_back(offer);
    return staged_install(std::move(offer), stage, error);
  };
  mount(std::move(props));
  EXPECT_EQ(buttons(".kit-banners > .kit-banner"), (Texts{"Install & restart", "×"}));
  EXPECT_EQ(host_.find(".kit-banner .kit-banner-link")->attr("title"),
            "Download 0.1.69, check it, install it in place of this version and restart Marquelind");

  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-link"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (kit::UpdateOffer{"0.1.69", "", "https://d/setup.exe?src=updater", "ab"}));
  EXPECT_EQ(queued(), (Texts{"app_started", "update_offered", "update_clicked"}));
  struct Step {
    const char* text;
  };
  // Each text is checked and then the clock moves one second, matching the pauses in
  // staged_install. At 0 s nothing is reported yet, giving 0.0 MB; at 1 s 3456789 bytes read as
  // 3.5 MB; 2 s is checking and 3 s installing. The last step reaches 4 s, where the failure is
  // set.
  for (const Step& step : {Step{"Downloading Marquelind 0.1.69… 0.0 MB"}, Step{"Downloading Marquelind 0.1.69… 3.5 MB"},
                           Step{"Checking the download of Marquelind 0.1.69…"},
                           Step{"Installing Marquelind 0.1.69: it restarts in a moment."}}) {
    EXPECT_EQ(update_text(), step.text);
    // No buttons while an installation runs, so it can be neither started twice nor hidden.
    EXPECT_EQ(buttons(".kit-banners > .kit-banner"), Texts{}) << step.text;
    host_.advance(1s);
  }
  EXPECT_EQ(update_text(), "Couldn't install Marquelind 0.1.69: the download doesn't match the published digest.");
  EXPECT_EQ(host_.find(".kit-banner .kit-banner-text strong")->text(), "0.1.69");
  EXPECT_EQ(buttons(".kit-banners > .kit-banner"), (Texts{"Install & restart", "×"})) << "the user may try again";
  // An in-place installation goes through install_update and never through the link opener.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(InPlaceBannersTest, TheKitsInstallerReportsWhyThisCopyCannotUpdate) {
  // The real installation looks beside the test program itself, which holds no
  // uninstaller: it fails before anything is downloaded.
  mount();
  ASSERT_TRUE(host_.click(".kit-banner .kit-banner-link"));
  host_.advance(200ms);
  EXPECT_EQ(update_text(), "Couldn't install Marquelind 0.1.69: this copy can't update itself.");
}

TEST_F(InPlaceBannersTest, AFailureLeftByTheLastInstallIsShownWithTheFirstOffer) {
  // The temporary folder's write takes a path relative to its root, hence the conversion. The file
  // holds the version on its first line and the reason on its second, and must exist before
  // mounting.
  env_.temp().write(fs::relative(env_.ortavela() / "updates" / "marquelind.txt", env_.temp().path()),
                    "0.1.69\nthe setup stopped with code 2\n");
  mount();
  EXPECT_EQ(update_text(), "Couldn't install Marquelind 0.1.69: the setup stopped with code 2.");
  EXPECT_FALSE(fs::exists(env_.ortavela() / "updates" / "marquelind.txt")) << "read once";
}

TEST(DownloadedText, MillionsOfBytesWithOneDecimal) {
  EXPECT_EQ(kit::downloaded_text(0), "… 0.0 MB");
  // A megabyte here is 1,000,000 bytes: 3456789 gives 3.456789, rounded to 3.5. Dividing by 1024
  // twice would give 3.3.
  EXPECT_EQ(kit::downloaded_text(3456789), "… 3.5 MB");
  EXPECT_EQ(kit::downloaded_text(1234567890123), "… 1234567.9 MB") << "no grouping";
}

TEST_F(BannersTest, TheNoticeItsLinkAndItsDismissal) {
  answer_consent(true);
  struct Case {
    const char* notice;
    Texts buttons;
  };
  // With a URL but no link text the button falls back to "Open". Link text without a URL gives no
  // link button at all. In each case {app} becomes the application's name.
  const Case cases[] = {
      {R"({"id":"n1","text":"{app} news","url":"https://n/1","link_text":"Read"})", {"Read", "×"}},
      {R"({"id":"n2","text":"{app} news","url":"https://n/1"})", {"Open", "×"}},
      {R"({"id":"n3","text":"{app} news","link_text":"Read"})", {"×"}},
  };
  for (const auto& c : cases) {
    publish_notice(c.notice);
    // A fresh host per case fetches the notice just published. Nothing is dismissed in this loop,
    // which is why n1 can be used again below.
    ui::TestHost host;
    kit::BannersProps props;
    props.open_url = [this](std::string_view url) {
      opened_.emplace_back(url);
      return true;
    };
    host.mount(ui::component(kit::Banners, std::move(props)));
    host.advance(4s);
    const auto* banner = host.find(".kit-banner.kit-notice");
    ASSERT_TRUE(banner) << c.notice;
    EXPECT_EQ(banner->attr("role"), "status");
    EXPECT_EQ(host.find(".kit-notice .kit-banner-text")->text(), "Marquelind news");
    Texts shown;
    for (const auto* b : host.find_all(".kit-notice button")) shown.push_back(b->text());
    EXPECT_EQ(shown, c.buttons) << c.notice;
  }

  publish_notice(R"({"id":"n1","text":"{app} news","url":"https://n/1","link_text":"Read"})");
  mount();
  ASSERT_TRUE(host_.click(".kit-notice .kit-banner-link"));
  EXPECT_EQ(opened_, (Texts{"https://n/1"}));
  EXPECT_TRUE(host_.find(".kit-notice")) << "the banner stays";
  const auto* close = host_.find(".kit-notice .kit-banner-close");
  EXPECT_EQ(close->attr("title"), "Don't show this message again");
  EXPECT_EQ(close->attr("aria-label"), "Dismiss the message");
  ASSERT_TRUE(host_.click(".kit-notice .kit-banner-close"));
  EXPECT_FALSE(host_.find(".kit-notice"));
  // The dismissal is stored under the notice's id, so it outlasts this stack.
  EXPECT_EQ(kit::load_dismissed_notices(), (Texts{"n1"}));

  ui::TestHost later;
  later.mount(ui::component(kit::Banners, kit::BannersProps{}));
  // The server still publishes n1, so its absence after the fetch comes from the stored dismissal.
  later.advance(4s);
  EXPECT_FALSE(later.find(".kit-notice")) << "dismissed for good";
}

TEST_F(BannersTest, AnUnansweredQuestionIsAskedAgainAtTheNextStart) {
  {
    ui::TestHost first;
    first.mount(ui::component(kit::Banners, kit::BannersProps{}));
    ASSERT_TRUE(first.find(".kit-consent"));
  }  // the window closed without an answer
  // Stands for a new process: what is kept in memory is forgotten, while the files of the first
  // start stay.
  kit::reset_telemetry_process_state();
  ui::TestHost next;
  next.mount(ui::component(kit::Banners, kit::BannersProps{}));
  EXPECT_TRUE(next.find(".kit-consent"));
  EXPECT_FALSE(kit::telemetry_consent());
}

// The stack's tasks outlive its first render: telemetry turned on by a later
// render starts, and turned off again ends.
TEST_F(BannersTest, TelemetryFollowsTheChoiceOfTheLatestRender) {
  auto on = ui::make_signal(false);
  struct Props {
    ui::Signal<bool> on;
    // Equal props never cause a new render by themselves, so the change below can come just from
    // the signal.
    bool operator==(const Props&) const { return true; }  // one signal for the whole test
  };
  host_.mount(ui::component(
      +[](const Props& p) {
        kit::BannersProps banners;
        // Reading the signal during the render subscribes this wrapper to it. Setting it renders
        // the wrapper again and hands the stack new props.
        banners.telemetry_on = p.on.read();
        return ui::component(kit::Banners, banners);
      },
      Props{on}));
  EXPECT_FALSE(host_.find(".kit-consent"));
  on.set(true);
  host_.settle();
  EXPECT_TRUE(host_.find(".kit-consent"));
}

TEST_F(BannersTest, TheConsentQuestionInformsAndTakesTheAnswer) {
  struct Case {
    const char* button;
    bool consent;
  };
  for (const Case& c : {Case{"OK", true}, Case{"Turn off", false}}) {
    SCOPED_TRACE(c.button);
    // Both resets are needed for an unanswered start: the folder holds the stored answer of the
    // previous case, and the process keeps state of its own.
    fs::remove_all(env_.telemetry());
    kit::reset_telemetry_process_state();
    ui::TestHost host;
    host.mount(ui::component(kit::Banners, kit::BannersProps{}));
    const auto* consent = host.find(".kit-banner.kit-consent");
    ASSERT_TRUE(consent) << c.button;
    EXPECT_EQ(consent->parent()->id(), 0u) << "outside the stack";
    EXPECT_EQ(host.find(".kit-consent .kit-banner-text strong")->text(),
              "Marquelind shares anonymous usage statistics. ");
    EXPECT_EQ(host.find(".kit-consent .kit-banner-text")->text(),
              "Marquelind shares anonymous usage statistics. Whether it is installed and opened, and its version and "
              "operating system — never your files, data, accounts or anything you type.");
    Texts shown;
    for (const auto* b : host.find_all(".kit-consent button")) shown.push_back(b->text());
    EXPECT_EQ(shown, (Texts{"OK", "Turn off"}));
    auto state = kit::load_telemetry_state(env_.telemetry());
    // The two flags move separately: informed is saved as soon as the question is shown, while
    // consent stays false until a button is clicked.
    EXPECT_TRUE(state.informed) << "showing the question told the user";
    EXPECT_FALSE(state.consent);

    kit::record_event(kit::Milestone{"opened"});
    // Proves there is a queue before the click, so the missing file after "Turn off" means it was
    // deleted, not that it was never written.
    ASSERT_FALSE(queued().empty()) << "telemetry runs while the answer is open";
    ASSERT_TRUE(host.click(std::string(".kit-consent [data-answer=") + (c.consent ? "yes" : "no") + "]"));
    EXPECT_FALSE(host.find(".kit-consent")) << c.button;
    EXPECT_EQ(kit::load_telemetry_state(env_.telemetry()).consent, c.consent);
    if (!c.consent) {
      EXPECT_FALSE(fs::exists(env_.telemetry() / "events.jsonl")) << "the queue goes";
    }

    ui::TestHost next_start;
    // The folder is left alone this time, so the stored answer is all that can keep the question
    // away, whether it was yes or no.
    kit::reset_telemetry_process_state();
    next_start.mount(ui::component(kit::Banners, kit::BannersProps{}));
    EXPECT_FALSE(next_start.find(".kit-consent")) << "answered for good";
  }
}

// Two stacks in one process: app_started is recorded once, and the queue goes out
// in one batch, not twice.
ui::Node TwoStacks() {
  return ui::div().child(ui::component(kit::Banners, kit::BannersProps{}),
                         ui::component(kit::Banners, kit::BannersProps{}));
}

TEST_F(BannersTest, TwoStacksRecordAppStartedOnceAndNeverSendAtOnce) {
  answer_consent(true);
  host_.mount(ui::component(TwoStacks));
  // Both stacks have rendered by now, yet the queue holds a single start event.
  EXPECT_EQ(queued(), (Texts{"app_started"}));
  // Long enough for the batch to go out, which has not happened by the four seconds other tests
  // run. One ping and an empty queue show that one stack sent the batch and the other did not
  // repeat it.
  host_.advance(11s);
  auto pings = log_.entries();
  EXPECT_EQ(std::count(pings.begin(), pings.end(), "/ping"), 1);
  EXPECT_EQ(queued(), Texts{});
}

}  // namespace
