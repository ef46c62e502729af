// Telemetry: the state file and queue, the opt-out variables, recording, batches,
// the ping and the task that sends, against a loopback server.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop-kit/src/telemetry.h"
#include "src/core/base64url.h"
#include "src/core/civil_time.h"
#include "tests/kit/service_fixture.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using kit::test::ServiceEnv;
using mq::test::slurp;
namespace fs = std::filesystem;

// Names of the readable events in the queue file, in file order, for tests that care about which
// events were recorded and not about their contents.
std::vector<std::string> queue_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& line : kit::read_event_lines(slurp(dir / "events.jsonl"), 0)) names.push_back(line.n);
  return names;
}

class Telemetry : public ::testing::Test {
 protected:
  // Telemetry counts as opted out until the login shell's values are known. Setting an empty map
  // says that the shell was asked and had none, without which no event would be recorded here.
  void SetUp() override { kit::set_login_env_values({}); }
  // Recording needs the user to have been informed; an explicit consent is not required for it.
  void inform() { kit::mark_telemetry_informed(); }
  kit::KitApp app_ = kit::test::test_app();
  ServiceEnv env_{&app_};
};

TEST_F(Telemetry, TheStateFileIsWrittenInItsOrderAndReadBackLeniently) {
  kit::TelemetryState s;
  s.consent = true;
  s.install_id = "ab";
  s.first_seen = "2026-12-21";
  // The keys come in a fixed order, not an alphabetical one, and milestones is left out while it
  // is empty.
  EXPECT_EQ(kit::telemetry_state_text(s),
            "{\n  \"consent\": true,\n  \"informed\": false,\n  \"install_id\": \"ab\",\n"
            "  \"first_seen\": \"2026-12-21\"\n}");
  s.milestones = {"ten"};
  EXPECT_EQ(kit::parse_telemetry_state(kit::telemetry_state_text(s)), s);

  // A two-element array is read by position, consent first and then informed.
  kit::TelemetryState array_form;
  array_form.consent = false;
  array_form.informed = true;
  EXPECT_EQ(kit::parse_telemetry_state("[false, true]"), array_form);
  EXPECT_EQ(kit::parse_telemetry_state(R"({"informed": true, "other": 1})").informed, true);
  // Any fault gives the default state as a whole: a valid informed next to a consent of the wrong
  // type is discarded with it, so a damaged file never counts as permission.
  for (const char* broken : {"", "not json", R"({"informed": true, "informed": true})", R"({"informed": 1})",
                             R"({"informed": true, "consent": "yes"})", R"({"milestones": [1]})", "3"}) {
    EXPECT_EQ(kit::parse_telemetry_state(broken), kit::TelemetryState{}) << broken;
  }
}

TEST_F(Telemetry, TheFirstEventOfAnInstallationComesAfterAppInstalled) {
  mq::ScopedClock clock(1766361600);  // 2025-12-22
  kit::record_event(kit::AppStarted{});
  EXPECT_FALSE(fs::exists(env_.telemetry())) << "disabled: neither file is made";

  inform();
  // The first recorded event also creates the installation id and the first-seen date, and puts
  // app_installed in front of itself with the same timestamp.
  kit::record_event(kit::UpdateOffered{"0.1.69"});
  auto lines = kit::read_event_lines(slurp(env_.telemetry() / "events.jsonl"), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].n, "app_installed");
  EXPECT_EQ(lines[1].n, "update_offered");
  EXPECT_EQ(lines[0].t, 1766361600u);
  EXPECT_EQ(lines[1].t, lines[0].t);
  EXPECT_EQ(lines[1].p, (std::map<std::string, std::string>{{"to", "0.1.69"}}));
  EXPECT_EQ(lines[1].av, "0.1.68");
  EXPECT_EQ(lines[1].l.size(), 32u);
  auto state = kit::load_telemetry_state(env_.telemetry());
  EXPECT_EQ(state.install_id.size(), 32u);
  EXPECT_EQ(state.install_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(state.first_seen, "2025-12-22");

  // With the installation id stored, a later event is appended alone.
  kit::record_event(kit::AppStarted{});
  EXPECT_EQ(queue_names(env_.telemetry()),
            (std::vector<std::string>{"app_installed", "update_offered", "app_started"}));
}

TEST_F(Telemetry, MilestonesAreRecordedOnceWithTheDaysSinceTheFirstEvent) {
  inform();
  {
    mq::ScopedClock clock(1766361600);
    kit::record_event(kit::Milestone{"first_build"});
  }
  // Three days and five seconds later the date is 2025-12-25, which is 3 days after the stored
  // first_seen of 2025-12-22. The days are counted from that date and not from the previous
  // milestone.
  mq::ScopedClock later(1766361600 + 3 * 86400 + 5);
  // The name is already among the state's milestones, so this adds no line: the three lines are
  // app_installed, first_build and tenth_build.
  kit::record_event(kit::Milestone{"first_build"});
  kit::record_event(kit::Milestone{"tenth_build"});
  auto lines = kit::read_event_lines(slurp(env_.telemetry() / "events.jsonl"), 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].n, "first_build");
  EXPECT_EQ(lines[1].p.at("days"), "0");
  EXPECT_EQ(lines[2].n, "tenth_build");
  EXPECT_EQ(lines[2].p.at("days"), "3");
  EXPECT_EQ(kit::load_telemetry_state(env_.telemetry()).milestones,
            (std::vector<std::string>{"first_build", "tenth_build"}));
}

TEST_F(Telemetry, CustomEventsCarryTheirPropertiesAsText) {
  // The key kind is given twice and the later value, jpg, wins. Properties come out sorted by key
  // and always as text: a flag that is set becomes "yes", and the largest 32-bit count keeps all
  // its digits.
  kit::CustomEvent e{"export", {{"kind", kit::PropText{"png"}}, {"ok", kit::PropFlag{true}},
                                {"n", kit::PropCount{4294967295u}}, {"kind", kit::PropText{"jpg"}}}};
  auto line = kit::event_line(e, 7);
  EXPECT_EQ(kit::line_json_text(line), std::string("{\"n\":\"export\",\"t\":7,\"l\":\"") + kit::launch_id() +
                                           "\",\"av\":\"0.1.68\",\"p\":{\"kind\":\"jpg\",\"n\":\"4294967295\","
                                           "\"ok\":\"yes\"}}");
  EXPECT_EQ(kit::parse_event_line(kit::line_json_text(line)), line);
  // An event without properties has no "p" key at all, rather than an empty object.
  EXPECT_EQ(kit::line_json_text(kit::event_line(kit::AppStarted{}, 0)).find("\"p\""), std::string::npos);
}

TEST_F(Telemetry, OptOutVariables) {
  // With consent given and the login values set, the variables alone decide, so enabled must be
  // the exact opposite of opted out in each case below.
  kit::set_telemetry_consent(true);
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool opted_out;
  };
  // DO_NOT_TRACK is judged by its value: after trimming and ignoring case, an empty value, 0, no
  // and false do not opt out. DISABLE_UPDATE_CHECK opts out by being present, even when it is 0 or
  // empty.
  const Case cases[] = {
      {"DO_NOT_TRACK", "1", true},           {"DO_NOT_TRACK", " No ", false},
      {"DO_NOT_TRACK", "FALSE", false},      {"DO_NOT_TRACK", "", false},
      {"DO_NOT_TRACK", "0", false},          {"DO_NOT_TRACK", "yes", true},
      {"DISABLE_UPDATE_CHECK", "0", true},   {"DISABLE_UPDATE_CHECK", "", true},
      {"ORTAVELA_NO_TELEMETRY", "true", true}, {"MARQUELIND_NO_TELEMETRY", "1", true},
  };
  for (const auto& c : cases) {
    mq::test::ScopedEnv set(c.name, c.value);
    EXPECT_EQ(kit::telemetry_opted_out(), c.opted_out) << c.name << "=" << c.value.value_or("");
    EXPECT_EQ(kit::telemetry_enabled(), !c.opted_out) << c.name;
  }
  {
    mq::test::ScopedEnv set("DO_NOT_TRACK", "1");
    kit::record_event(kit::AppStarted{});
    EXPECT_FALSE(fs::exists(env_.telemetry() / "events.jsonl"));
  }
  // the login shell's values count where the process has none
  kit::reset_telemetry_process_state();
  EXPECT_TRUE(kit::telemetry_opted_out()) << "until the login shell was asked";
  kit::set_login_env_values({{"DO_NOT_TRACK", "1"}});
  EXPECT_TRUE(kit::telemetry_opted_out());
  // The shell's value is still 1, yet the process's 0 is decisive: a variable the process has is
  // not combined with the shell's.
  mq::test::ScopedEnv process("DO_NOT_TRACK", "0");
  EXPECT_FALSE(kit::telemetry_opted_out()) << "the process's own value comes first";
}

TEST_F(Telemetry, ThePerApplicationVariableName) {
  // The id is upper-cased, and the characters that cannot stand in a variable name become
  // underscores: my-app.x gives MY_APP_X.
  auto other = kit::test::test_app("my-app.x");
  kit::ScopedServiceApp scoped(&other);
  EXPECT_EQ(kit::opt_out_env_names(), (std::vector<std::string>{"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK",
                                                                "ORTAVELA_NO_TELEMETRY", "MY_APP_X_NO_TELEMETRY"}));
  // Without a kit record the shared names remain, but there is no application to keep a folder
  // for, so telemetry is off.
  kit::ScopedServiceApp none(nullptr);
  EXPECT_EQ(kit::opt_out_env_names().size(), 3u);
  EXPECT_FALSE(kit::telemetry_dir());
  EXPECT_FALSE(kit::telemetry_enabled());
}

TEST_F(Telemetry, TheLoginShellReportsOnlyWhatItSets) {
  // HOME points at the folder that gets the profile below, so a login bash reads that one and not
  // the developer's.
  mq::test::ScopedEnv bash_home("HOME", env_.temp().path().string());
  env_.temp().write(".bash_profile", "echo welcome\nexport DO_NOT_TRACK=1\nexport ORTAVELA_NO_TELEMETRY=\n");
  mq::test::ScopedEnv none("DO_NOT_TRACK", std::nullopt);
  auto values = kit::login_shell_env_with("/bin/bash", kit::opt_out_env_names());
  // A variable exported as empty is reported with an empty value, while those the profile does not
  // set are missing from the map. The opt-out rules tell the two apart. The welcome line shows
  // that profile output does not get into the values.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"DO_NOT_TRACK", "1"}, {"ORTAVELA_NO_TELEMETRY", ""}}));
  EXPECT_TRUE(kit::login_shell_env_with("", kit::opt_out_env_names()).empty());
  EXPECT_TRUE(kit::login_shell_env_with("/nonexistent/shell", kit::opt_out_env_names()).empty());
}

TEST(TelemetryText, SafeValuesDatesAndTimestamps) {
  // The longest value kept has 20 characters; one more, an underscore, a space, a non-ASCII letter
  // or nothing at all turns the whole value into "unknown" instead of being cut or cleaned up.
  for (const char* kept : {"1.2.3-beta", "a", "12345678901234567890"}) EXPECT_EQ(kit::safe_prop_value(kept), kept);
  for (const char* bad : {"1.2.3_beta", "", "123456789012345678901", "1 2", "é"}) {
    EXPECT_EQ(kit::safe_prop_value(bad), "unknown") << bad;
  }
  EXPECT_EQ(kit::utc_timestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(kit::utc_timestamp(1766361661), "2025-12-22T00:01:01Z");
  EXPECT_EQ(kit::days_from_date_text("1970-01-01"), 0);
  // From 1970-01-01 to 2000-01-01 there are 10957 days; January's 31 and the leap February's 29
  // make 11017.
  EXPECT_EQ(kit::days_from_date_text("2000-03-01"), 11017);
  // Each part is read as a signed number, so a leading plus is accepted in the year as well as in
  // the day, and dates before 1970 count as negative.
  EXPECT_EQ(kit::days_from_date_text("+1969-12-31"), -1);
  EXPECT_EQ(kit::days_from_date_text("1970-01-+2"), 1);
  for (const char* bad : {"", "1970-01", "1970-01-x", "a-1-1", "99999999999999999999-1-1"}) {
    EXPECT_FALSE(kit::days_from_date_text(bad)) << bad;
  }
  EXPECT_EQ(kit::hex_lower(std::string("\x0a\xab", 2)), "0aab");
}

// Starts from an installation that already has an id and was informed, so recording adds no
// app_installed and the counts in the tests stay simple.
class TelemetryQueue : public Telemetry {
 protected:
  void SetUp() override {
    Telemetry::SetUp();
    kit::TelemetryState s;
    s.install_id = "0123456789abcdef0123456789abcdef";
    s.informed = true;
    kit::save_telemetry_state(env_.telemetry(), s);
  }
  // Numbers each name and timestamp (e0 at 0, e1 at 1), so that a test can tell which lines were
  // taken or dropped. A large name_length makes a line of a wanted size.
  std::vector<kit::EventLine> lines(std::size_t count, std::size_t name_length = 1) {
    std::vector<kit::EventLine> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back({std::string(name_length, 'e') + std::to_string(i), i, "l", "0.1.68", {}});
    }
    return out;
  }
  fs::path queue() const { return env_.telemetry() / "events.jsonl"; }
};

TEST_F(TelemetryQueue, BatchesAreCutBySize) {
  // This line alone is over the 4000-byte limit of a batch. If it were held back for its size, it
  // would block everything queued behind it.
  kit::append_event_lines(env_.telemetry(), lines(1, 5000));
  kit::append_event_lines(env_.telemetry(), lines(1));
  auto batch = kit::take_event_batch(env_.telemetry());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->lines.size(), 1u) << "a long first line goes alone";
  EXPECT_EQ(batch->install_id, "0123456789abcdef0123456789abcdef");

  // short lines: the byte limit comes first (a line is at least 30 bytes)
  const auto short_lines = lines(250);
  kit::rewrite_events(env_.telemetry(), short_lines);
  batch = kit::take_event_batch(env_.telemetry());
  ASSERT_TRUE(batch);
  std::size_t size = 0;
  // The extra byte is the line break. Lines e0 to e9 take 39 bytes each with it and the two-digit
  // ones 41, so 10 × 39 + 88 × 41 = 3998 bytes fit, and the batch ends after 98 lines because the
  // next would make 4039.
  for (const auto& l : batch->lines) size += kit::line_json_text(l).size() + 1;
  EXPECT_LE(size, 4000u);
  EXPECT_GT(size + kit::line_json_text(short_lines[batch->lines.size()]).size() + 1, 4000u);
  EXPECT_EQ(batch->lines, std::vector<kit::EventLine>(short_lines.begin(), short_lines.begin() + batch->lines.size()));
}

TEST_F(TelemetryQueue, UnreadableLinesLeaveTheFileAtTheNextBatch) {
  auto good = lines(2);
  std::string blank_between = kit::line_json_text(good[0]) + "\n\n" + kit::line_json_text(good[1]) + "\r\n";
  env_.temp().write(fs::relative(queue(), env_.temp().path()), blank_between);
  ASSERT_TRUE(kit::take_event_batch(env_.telemetry()));
  EXPECT_EQ(slurp(queue()), blank_between) << "a blank line alone does not rewrite the file";

  // The third line is valid JSON, but its n is a number, so it counts as unreadable too. Taking a
  // batch then rewrites the file with the readable lines only. This matters because sent events
  // are later dropped by count from the front.
  env_.temp().write(fs::relative(queue(), env_.temp().path()),
                    kit::line_json_text(good[0]) + "\nnot json\n{\"n\":1}\n" + kit::line_json_text(good[1]) + "\n");
  auto batch = kit::take_event_batch(env_.telemetry());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->lines, good);
  EXPECT_EQ(slurp(queue()), kit::line_json_text(good[0]) + "\n" + kit::line_json_text(good[1]) + "\n");

  // A line that is not UTF-8 goes like any unreadable one; the rest is still sent.
  env_.temp().write(fs::relative(queue(), env_.temp().path()),
                    kit::line_json_text(good[0]) + "\n{\"n\":\"\xff\",\"t\":1,\"l\":\"l\",\"av\":\"1\"}\n\xc3\n" +
                        kit::line_json_text(good[1]) + "\n");
  batch = kit::take_event_batch(env_.telemetry());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->lines, good);
  EXPECT_EQ(slurp(queue()), kit::line_json_text(good[0]) + "\n" + kit::line_json_text(good[1]) + "\n");
  env_.temp().write(fs::relative(queue(), env_.temp().path()), "\xff\n");
  EXPECT_FALSE(kit::take_event_batch(env_.telemetry()));
  EXPECT_FALSE(fs::exists(queue())) << "nothing readable was left";
}

TEST_F(TelemetryQueue, DroppingSentLinesAndTurningConsentOff) {
  // Dropping from a queue that does not exist is allowed and does not create the file.
  kit::drop_sent_events(env_.telemetry(), 3);
  EXPECT_FALSE(fs::exists(queue()));
  kit::append_event_lines(env_.telemetry(), lines(5));
  // Removes from the front: of e0 to e4 the first two go, leaving e2 in front. Dropping the
  // remaining three deletes the file instead of leaving an empty one.
  kit::drop_sent_events(env_.telemetry(), 2);
  EXPECT_EQ(kit::read_event_lines(slurp(queue()), 0).front().n, "e2");
  kit::drop_sent_events(env_.telemetry(), 3);
  EXPECT_FALSE(fs::exists(queue()));

  kit::append_event_lines(env_.telemetry(), lines(1));
  // Refusing consent deletes the events still waiting, but keeps the installation id and the
  // informed flag.
  kit::set_telemetry_consent(false);
  EXPECT_FALSE(fs::exists(queue()));
  auto state = kit::load_telemetry_state(env_.telemetry());
  EXPECT_EQ(state.consent, false);
  EXPECT_EQ(state.install_id, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(state.informed);
}

TEST_F(TelemetryQueue, AFullQueueDropsNewEvents) {
  // One line with a name of 262200 characters puts the file over the queue's size limit. The limit
  // is applied by record_event, which drops the new event and keeps the old one;
  // append_event_lines still writes here.
  kit::append_event_lines(env_.telemetry(), lines(1, 262200));
  kit::record_event(kit::AppStarted{});
  EXPECT_EQ(kit::read_event_lines(slurp(queue()), 0).size(), 1u);
}

TEST_F(TelemetryQueue, ThePingPayloadAndItsUrl) {
  kit::EventBatch batch{{{"app_started", 5, "abc", "0.1.68", {}}, {"update_offered", 6, "abc", "0.1.68", {{"to", "1.0.0"}}}},
                        "id1"};
#if defined(__aarch64__)
  const std::string arch = "aarch64";
#else
  const std::string arch = "x86_64";
#endif
  auto payload = kit::ping_payload(batch, "marquelind", 0);
  // The payload's keys are sorted at every level, so an event reads av, l, n, p, t here, unlike
  // its line in the queue file, which starts with n.
  EXPECT_EQ(payload,
            "{\"app\":\"marquelind\",\"arch\":\"" + arch +
                "\",\"events\":[{\"av\":\"0.1.68\",\"l\":\"abc\",\"n\":\"app_started\",\"t\":5},"
                "{\"av\":\"0.1.68\",\"l\":\"abc\",\"n\":\"update_offered\",\"p\":{\"to\":\"1.0.0\"},\"t\":6}],"
                "\"install_id\":\"id1\",\"os\":\"linux\",\"sent_at\":\"1970-01-01T00:00:00Z\",\"v\":1}");
  // The payload travels base64-encoded in the parameter b, which is joined with & when the
  // endpoint already has a query.
  EXPECT_EQ(kit::ping_url("https://h/ping", "abc"), "https://h/ping?b=YWJj");
  EXPECT_EQ(kit::ping_url("https://h/ping?x=1", "abc"), "https://h/ping?x=1&b=YWJj");
  EXPECT_EQ(kit::ping_endpoint(), "https://ortavela.com/ping");
}

// The task against a loopback ping endpoint that counts the events it receives.
class TelemetryTask : public TelemetryQueue {
 protected:
  void SetUp() override {
    TelemetryQueue::SetUp();
    // The handler runs on the server's threads while the test changes the failure settings, hence
    // the atomic fields. Requests are numbered from 1, so a fail_at_ of -1 matches none. A failing
    // request is logged too, which lets the tests count attempts.
    server_.server().Get("/ping", [this](const httplib::Request& req, httplib::Response& res) {
      std::string b = req.get_param_value("b");
      log_.add(b);
      int n = ++count_;
      if (always_fail_ || n == fail_at_) {
        res.status = 500;
        return;
      }
      res.set_content("ok", "text/plain");
    });
  }
  std::size_t queued() { return kit::read_event_lines(slurp(queue()), 0).size(); }

  kit::test::Loopback server_;
  kit::test::RequestLog log_;
  std::atomic<int> count_{0};
  std::atomic<int> fail_at_{-1};
  std::atomic<bool> always_fail_{false};
  // Must be set after the base fixture's env_ has cleared this variable and after server_ has its
  // port.
  mq::test::ScopedEnv ping_{"ORTAVELA_PING_URL", server_.url("/ping")};
};

TEST_F(TelemetryTask, SendsInBatchesAndKeepsWhatFailed) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  kit::append_event_lines(env_.telemetry(), lines(300));
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  EXPECT_EQ(queued(), 301u) << "app_started was recorded";
  EXPECT_TRUE(banner.peek()) << "no answer yet";
  // The first sending waits 10 s after the start; the clock stands one second short of it here.
  host.advance(9s);
  host.settle();
  EXPECT_EQ(log_.size(), 0u);
  host.advance(1s);
  host.settle();
  // The 301 events do not fit into one batch, and the cycle sends all its batches without a wait
  // between them.
  EXPECT_GE(log_.size(), 2u);
  EXPECT_FALSE(fs::exists(queue())) << "every batch was answered";
  const std::size_t first_cycle = log_.size();

  kit::append_event_lines(env_.telemetry(), lines(300));
  // Taking a batch leaves its lines in the queue, so this only measures what the next request will
  // carry. The lines go once the server has answered.
  const std::size_t first_batch = kit::take_event_batch(env_.telemetry())->lines.size();
  // The handler's count runs on across cycles: after four requests in the first cycle, the sixth
  // would be the one to fail.
  fail_at_ = static_cast<int>(first_cycle) + 2;  // the second request of the next cycle
  host.advance(299s);
  host.settle();
  EXPECT_EQ(log_.size(), first_cycle) << "300 s between cycles";
  host.advance(1s);
  host.settle();
  EXPECT_EQ(log_.size(), first_cycle + 2) << "a failure ends the cycle";
  // The answered first batch is gone, and the failed second one stays with everything behind it
  // for the next cycle.
  EXPECT_EQ(queued(), 300u - first_batch);
  host.advance(300s);
  host.settle();
  EXPECT_FALSE(fs::exists(queue()));
}

TEST_F(TelemetryTask, ACycleSendsAtMostTenBatches) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  // A batch holds at most 98 of these lines, so ten carry no more than 980 and a good part of the
  // 2001 events must be left over.
  kit::append_event_lines(env_.telemetry(), lines(2000));
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  host.advance(10s);
  host.settle();
  EXPECT_EQ(log_.size(), 10u);
  EXPECT_GT(queued(), 0u);
}

TEST_F(TelemetryTask, AFailingEndpointIsTriedOncePerCycle) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  kit::append_event_lines(env_.telemetry(), lines(3));
  always_fail_ = true;
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  host.advance(10s);
  host.settle();
  EXPECT_EQ(log_.size(), 1u);
  host.advance(299s);
  host.settle();
  EXPECT_EQ(log_.size(), 1u);
  host.advance(1s);
  host.settle();
  EXPECT_EQ(log_.size(), 2u);
  // The three lines and app_started are still there after two failed attempts.
  EXPECT_EQ(queued(), 4u) << "nothing is dropped without a 2xx reply";
}

TEST_F(TelemetryTask, OffOrOptedOutSendsNothing) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  kit::append_event_lines(env_.telemetry(), lines(3));
  // Forgets the login values that SetUp put in place; otherwise the check that no probe ran could
  // not tell the difference.
  kit::reset_telemetry_process_state();
  ui::spawn(kit::telemetry_task(false, banner));
  host.settle();
  // Long enough to pass both the first wait of 10 s and the 300 s between cycles.
  host.advance(400s);
  host.settle();
  EXPECT_FALSE(kit::login_env_values_set()) << "no probe";
  EXPECT_FALSE(banner.peek());
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_EQ(queued(), 3u);

  mq::test::ScopedEnv dnt("DO_NOT_TRACK", "1");
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  host.advance(400s);
  host.settle();
  EXPECT_FALSE(banner.peek());
  EXPECT_EQ(log_.size(), 0u);
  // Still the three lines from above: an opted-out task does not record app_started either.
  EXPECT_EQ(queued(), 3u);
}

TEST_F(TelemetryTask, TwoTasksRecordAppStartedOnceAndSendOneAtATime) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  ui::spawn(kit::telemetry_task(true, banner));
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  // The mark that app_started was recorded belongs to the process and not to the task, so two
  // tasks leave one event.
  EXPECT_EQ(queued(), 1u);
  host.advance(10s);
  host.settle();
  host.advance(1s);
  host.settle();
  EXPECT_EQ(log_.size(), 1u) << "the second task found the queue empty";
  EXPECT_FALSE(fs::exists(queue()));
}

TEST_F(TelemetryTask, ALineThatIsNotUtf8DoesNotStopTheSending) {
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  kit::append_event_lines(env_.telemetry(), lines(2));
  // Written straight to the file because the byte e9 alone is not valid UTF-8. The good line
  // appended after it shows that reading goes on past the bad one.
  std::ofstream(queue(), std::ios::binary | std::ios::app) << "{\"n\":\"caf\xe9\"}\n";
  kit::append_event_lines(env_.telemetry(), lines(1));
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  host.advance(10s);
  host.settle();
  ASSERT_EQ(log_.size(), 1u);
  // The log holds the raw b parameter, so decoding it gives the JSON exactly as the server
  // received it.
  auto payload = mq::base64url_decode(log_.entries()[0]);
  ASSERT_TRUE(payload) << payload.error();
  auto sent = nlohmann::json::parse(*payload);
  EXPECT_EQ(sent["events"].size(), 4u) << "the three good lines and app_started";
  EXPECT_FALSE(fs::exists(queue()));
}

TEST_F(TelemetryTask, AFirstStartShowsTheBannerAndRecordsNothing) {
  // Removes the state that the base fixture saved, so the task finds neither an installation id
  // nor the informed flag.
  fs::remove_all(env_.telemetry());
  ui::TestHost host;
  auto banner = ui::make_signal(false);
  ui::spawn(kit::telemetry_task(true, banner));
  host.settle();
  EXPECT_TRUE(banner.peek());
  EXPECT_FALSE(fs::exists(queue()));
  kit::mark_telemetry_informed();  // what the banner does when shown
  kit::record_event(kit::UpdateOffered{"0.1.69"});
  // The app_started of this launch is not added afterwards: recording begins with the first event
  // after the user was informed.
  EXPECT_EQ(queue_names(env_.telemetry()), (std::vector<std::string>{"app_installed", "update_offered"}));
}

}  // namespace
