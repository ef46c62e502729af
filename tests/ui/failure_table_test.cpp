// The UI layer's failure table: one named case per hardened path (error, async and
// misuse paths). Each case failed against the layer before it was hardened:
// - by behaviour, where the old layer had the API (a wrong value, an abort, a
//   std::terminate or a hang: those run in a child process with a time limit, so
//   that the table still runs to its end against the old layer);
// - by absence, where the fix is a new API (the case is compiled only when the
//   layer has ui/resource.h and fails with "not in this layer" otherwise).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/headless.h"
#include "ui/ui.h"

#if __has_include("ui/resource.h")
#include "ui/resource.h"
#define MQ_UI_HARDENED 1
#else
#define MQ_UI_HARDENED 0
#endif

namespace {

using namespace std::chrono_literals;
using ui::Node;
using ui::Signal;

// Runs `body` in a child process that must exit normally within 10 s, with no
// test failure. The old layer aborted, terminated or spun for ever on these.
#define EXPECT_SURVIVES(...)                                 \
  do {                                                        \
    GTEST_FLAG_SET(death_test_style, "threadsafe");           \
    auto survivor = [&] { __VA_ARGS__; };                     \
    EXPECT_EXIT(                                              \
        {                                                     \
          alarm(10);                                          \
          survivor();                                         \
          std::_Exit(::testing::Test::HasFailure() ? 1 : 0);  \
        },                                                    \
        ::testing::ExitedWithCode(0), "");                    \
  } while (0)

#define NOT_IN_THIS_LAYER(what) FAIL() << what << " is not in this layer"

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- 1. Work started by an effect run is owned by that run ----------------------

ui::Task<void> load_screens(int language, Signal<std::string> out) {
  // With these delays a superseded load of language 1 would finish after the load of language 2
  // and overwrite its text, if nothing cancelled it.
  co_await ui::sleep(language == 1 ? 2s : 1s);  // language 1 is the slower one
  out.set("screens of " + std::to_string(language));
}

struct ScreensProps {
  Signal<int>* language;
  Signal<std::string>* shown;
};

// The signals are made inside the component and copied out through the props, which lets the test
// write and inspect them after mounting.
Node Screens(const ScreensProps& p) {
  auto language = ui::use_signal(1);
  auto shown = ui::use_signal(std::string("none"));
  *p.language = language;
  *p.shown = shown;
  // language.read() is evaluated as an argument, inside the effect and before the task starts, so
  // the effect depends on the language. The task only writes `shown`, which therefore does not
  // start another load.
  ui::use_effect([language, shown] { ui::spawn(load_screens(language.read(), shown)); });
  return ui::p().text(shown.read());
}

TEST(FailureTable, P1_AnEffectRunOwnsTheTasksItStarted) {
  ui::TestHost host;
  Signal<int> language;
  Signal<std::string> shown;
  host.mount(ui::component(Screens, ScreensProps{&language, &shown}));
  language.set(2);  // while load(1) still runs
  host.settle();
  EXPECT_EQ(host.runtime().live_tasks(), 1u);  // load(1) was cancelled with its run
  // Three seconds pass both possible finish times, 1 s for language 2 and 2 s for language 1, so a
  // load that outlived its run would show up in the text.
  host.advance(3s);
  EXPECT_EQ(shown.peek(), "screens of 2");
  EXPECT_EQ(host.html(), "<p>screens of 2</p>");
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
}

// --- 2. on_cleanup, use_task, use_resource ---------------------------------------

#if MQ_UI_HARDENED
struct CleanupProps {
  Signal<int>* input;
  std::vector<std::string>* log;
};

Node Cleaner(const CleanupProps& p) {
  auto input = ui::use_signal(1);
  *p.input = input;
  // The log is captured as a pointer of its own, because `p` is a reference to props that need not
  // outlive this render.
  ui::use_effect([input, log = p.log] {
    int v = input.read();
    log->push_back("run " + std::to_string(v));
    // `v` is captured by value, so the cleanup names the run it belongs to. When input goes from 1
    // to 2 it still logs "cleanup 1", although the signal already holds 2.
    ui::on_cleanup([log, v] { log->push_back("cleanup " + std::to_string(v)); });
  });
  return ui::p().text("x");
}
#endif

TEST(FailureTable, P2_OnCleanupRunsBeforeTheNextRunAndAtTheEnd) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  Signal<int> input;
  std::vector<std::string> log;
  auto shown = ui::make_signal(true);
  // Provided before mounting, because the first render already looks the signal up in the context.
  ui::provide_root_context(host.runtime(), shown);
  // The unary plus turns the captureless lambda into a plain function pointer. The wrapper drops
  // Cleaner when the signal turns false, which ends the component without unmounting the whole
  // tree.
  host.mount(ui::component(+[](const CleanupProps& p) -> Node {
    auto visible = ui::use_context<Signal<bool>>();
    return visible.read() ? ui::component(Cleaner, p) : ui::empty();
  }, CleanupProps{&input, &log}));
  input.set(2);
  host.settle();
  shown.set(false);
  host.settle();
  // The order is the point: the first cleanup falls between the two runs, and the second comes
  // from removing the component, since input did not change again.
  EXPECT_EQ(log, (std::vector<std::string>{"run 1", "cleanup 1", "run 2", "cleanup 2"}));
#else
  NOT_IN_THIS_LAYER("ui::on_cleanup");
#endif
}

#if MQ_UI_HARDENED
ui::Task<void> tick_every_second(Signal<int> ticks) {
  // This loop has no exit of its own, so the task can only end by being cancelled. That makes the
  // live task count a direct test of who owns it.
  for (;;) {
    co_await ui::sleep(1s);
    ticks.set(ticks.peek() + 1);
  }
}

struct TickerProps {
  Signal<int>* ticks;
};

Node Ticker(const TickerProps& p) {
  auto ticks = ui::use_signal(0);
  *p.ticks = ticks;
  // The component reads ticks below, so each tick renders it again and passes this hook again. A
  // task started per render would add ticks and push the count beyond 3 after three seconds.
  ui::use_task([ticks] { return tick_every_second(ticks); });
  return ui::p().text(std::to_string(ticks.read()));
}
#endif

TEST(FailureTable, P2_UseTaskIsSpawnedOnceAndEndsWithTheComponent) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  Signal<int> ticks;
  host.mount(ui::component(Ticker, TickerProps{&ticks}));
  host.advance(3s);  // three renders: still one task
  EXPECT_EQ(host.html(), "<p>3</p>");
  EXPECT_EQ(host.runtime().live_tasks(), 1u);
  // Unmounting alone has to end the task: the clock does not move between this call and the count
  // below.
  host.runtime().unmount();
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
#else
  NOT_IN_THIS_LAYER("ui::use_task");
#endif
}

#if MQ_UI_HARDENED
ui::Task<std::string> fetch_screens(int language) {
  co_await ui::sleep(language == 1 ? 2s : 1s);
  // Thrown after the wait, so the failure arrives while the resource is pending, not during the
  // call that starts the run.
  if (language == 3) throw std::runtime_error("no screens for 3");
  co_return "screens of " + std::to_string(language);
}

struct ResourceProps {
  Signal<int>* language;
};

Node ScreensPage(const ResourceProps& p) {
  auto language = ui::use_signal(1);
  *p.language = language;
  // The language is read in the factory, before the coroutine begins, so a change of language
  // starts a new run. A read after the co_await would come too late to be tracked by the factory
  // call.
  auto screens = ui::use_resource([language] { return fetch_screens(language.read()); });
  // The three parts are added independently, so the text can show combinations such as a kept
  // value together with an error. The expected strings below rely on that.
  std::string text = screens.pending() ? "loading" : "idle";
  if (screens.value()) text += " / " + *screens.value();
  if (screens.error()) text += " / error: " + *screens.error();
  return ui::p().text(text);
}
#endif

TEST(FailureTable, P2_AResourceCancelsItsPreviousRun) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  Signal<int> language;
  host.mount(ui::component(ScreensPage, ResourceProps{&language}));
  EXPECT_EQ(host.html(), "<p>loading</p>");
  language.set(2);  // load(1) is the slower one; it is cancelled
  host.settle();
  EXPECT_EQ(host.html(), "<p>loading</p>");
  EXPECT_EQ(host.runtime().live_tasks(), 1u);
  // The new run needs 1 s and the cancelled one would have needed 2 s, so both finish times have
  // passed when the text is checked.
  host.advance(3s);
  EXPECT_EQ(host.html(), "<p>idle / screens of 2</p>");
  language.set(3);
  host.settle();
  EXPECT_EQ(host.html(), "<p>loading / screens of 2</p>");  // the last value stays while loading
  host.advance(2s);
  // The failed run ends the pending state and adds its error, but does not clear the value of the
  // last successful run.
  EXPECT_EQ(host.html(), "<p>idle / screens of 2 / error: no screens for 3</p>");
#else
  NOT_IN_THIS_LAYER("ui::use_resource");
#endif
}

// --- 3. Props inside hooks -----------------------------------------------------------

#if MQ_UI_HARDENED
struct TitleProps {
  int language;
  std::vector<std::string>* effects;
  bool operator==(const TitleProps&) const = default;
};

Node Title(const TitleProps& p) {
  // p.language is a plain int, so a closure that captured it would keep the number from the render
  // that made it. The hook carries it in a signal that the memo and the effect can subscribe to.
  auto language = ui::use_reactive(p.language);
  auto title = ui::use_memo([language] { return "Screens (" + std::to_string(language.read()) + ")"; });
  ui::use_effect([language, log = p.effects] { log->push_back("saw " + std::to_string(language.read())); });
  return ui::h2().text(title.read());
}

struct TitleParentProps {
  Signal<int>* language;
  std::vector<std::string>* effects;
};

Node TitleParent(const TitleParentProps& p) {
  auto language = ui::use_signal(1);
  auto tick = ui::use_signal(0);
  *p.language = language;
  tick.read();
  // Reading the signal here makes the parent render on a change and pass the number down as an
  // ordinary prop. Title has no access to the signal itself.
  return ui::component(Title, TitleProps{language.read(), p.effects});
}
#endif

TEST(FailureTable, P3_AMemoAndAnEffectSeeTheLatestPropThroughUseReactive) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  Signal<int> language;
  std::vector<std::string> effects;
  host.mount(ui::component(TitleParent, TitleParentProps{&language, &effects}));
  EXPECT_EQ(host.html(), "<h2>Screens (1)</h2>");
  language.set(2);
  host.settle();
  EXPECT_EQ(host.html(), "<h2>Screens (2)</h2>");
  // Exactly two entries: the effect ran once for the first value and once for the new one, with no
  // extra run on the stale prop.
  EXPECT_EQ(effects, (std::vector<std::string>{"saw 1", "saw 2"}));
#else
  NOT_IN_THIS_LAYER("ui::use_reactive");
#endif
}

// --- 4. Glitch-free propagation --------------------------------------------------------

TEST(FailureTable, P4_ADownstreamMemoNeverSeesAStaleUpstreamAndRunsOncePerWrite) {
  ui::TestHost host;
  auto source = ui::make_signal(1);
  auto gate = ui::make_signal(0);
  // The gate does not affect the result. It is read only so that the test can make this memo run
  // again, and so renew its subscriptions, without changing its value.
  auto tens = ui::make_memo([source, gate] {
    gate.read();
    return source.read() * 10;
  });
  std::vector<std::pair<int, int>> seen;  // (source, tens) as the downstream memo saw them
  // Reads the source both directly and through `tens`, so a write reaches it by two paths. If it
  // ran before `tens` was up to date, it would record a pair such as (2, 10).
  auto sum = ui::make_memo([source, tens, &seen] {
    seen.emplace_back(source.read(), tens.read());
    return source.read() + tens.read();
  });
  // Keeps `sum` observed, so that settling recomputes it without the test having to read it.
  ui::make_effect([sum] { sum.read(); });
  host.settle();
  // The result of `tens` stays 10, so `sum` must not run for this write. That is why the gate adds
  // no entry to `seen`.
  gate.set(1);  // `tens` subscribes again, now after `sum`
  host.settle();
  source.set(2);
  host.settle();
  source.set(3);
  host.settle();
  for (auto [s, t] : seen) EXPECT_EQ(t, s * 10) << "a glitch: source " << s << " with tens " << t;
  // The pairs are (1, 10), (2, 20) and (3, 30), and the last one gives the sum 3 + 30 = 33.
  EXPECT_EQ(seen.size(), 3u);  // made, then once per write of the source
  EXPECT_EQ(sum.peek(), 33);
}

// --- 5. Exceptions ------------------------------------------------------------------------

struct FlakyProps {
  Signal<int>* attempt;
};

Node Flaky(const FlakyProps& p) {
  auto attempt = ui::use_signal(0);
  *p.attempt = attempt;
  // The throw comes after one hook and before two more, so the failed render leaves a shorter hook
  // list than a full one. The next render must not be confused by it.
  if (attempt.read() == 0) throw std::runtime_error("not yet");
  auto a = ui::use_signal(1);
  auto b = ui::use_signal(2);
  return ui::p().cls("flaky").text(std::to_string(a.peek() + b.peek()));
}

TEST(FailureTable, P5_AComponentWhoseFirstRenderThrewRendersAgainCleanly) {
  EXPECT_SURVIVES({
    testing::internal::CaptureStderr();
    ui::TestHost host;
    Signal<int> attempt;
    host.mount(ui::component(Flaky, FlakyProps{&attempt}));
    attempt.set(1);
    host.settle();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.html(), "<p class=\"flaky\">3</p>");
  });
}

// The failing run reads n before it throws, so the memo can still react to the next write. Its
// value goes 1, stays 1 when n is 2, and becomes 3 when n is 3.
TEST(FailureTable, P5_AMemoThatThrowsKeepsItsValueAndAWriteNeverTerminates) {
  EXPECT_SURVIVES({
    testing::internal::CaptureStderr();
    ui::TestHost host;
    auto n = ui::make_signal(1);
    auto checked = ui::make_memo([n] {
      if (n.read() == 2) throw std::runtime_error("two is not allowed");
      return n.read();
    });
    ui::make_effect([checked] { checked.read(); });
    host.settle();
    n.set(2);  // the old layer recomputed here, inside the guard's destructor
    host.settle();
    EXPECT_EQ(checked.peek(), 1);
    n.set(3);
    host.settle();
    EXPECT_EQ(checked.peek(), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "two is not allowed")) << err;
  });
}

struct FragileProps {
  bool* broken;
};

Node Fragile(const FragileProps& p) {
  // The flag is reached through a pointer to a plain bool, so a render sees its present value but
  // a change to it does not cause a render.
  if (*p.broken) throw std::runtime_error("disk on fire");
  return ui::p().cls("fine").text("fine");
}

struct WindowProps {
  bool* broken;
};

// Places a counter button beside the failing component, so the test can tell whether the failure
// stays within Fragile or takes its siblings with it.
Node Window(const WindowProps& p) {
  auto clicks = ui::use_signal(0);
  return ui::div().child(ui::component(Fragile, FragileProps{p.broken}),
                         ui::button().cls("other").on_click([clicks] { clicks.set(clicks.peek() + 1); })
                             .text(std::to_string(clicks.read())));
}

TEST(FailureTable, P5_AThrowingComponentShowsACardWithTryAgain) {
  testing::internal::CaptureStderr();
  ui::TestHost host;
  bool broken = true;
  host.mount(ui::component(Window, WindowProps{&broken}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(err, "disk on fire")) << err;
  // The card stands where Fragile would have been, and its text carries the exception's message.
  const ui::DomNode* card = host.find(".ui-error");
  ASSERT_NE(card, nullptr) << host.html();
  EXPECT_TRUE(contains(card->text(), "Something went wrong: disk on fire")) << card->text();
  ASSERT_TRUE(host.click("button.other"));  // the rest of the window keeps working
  EXPECT_EQ(host.find("button.other")->text(), "1");
  // Nothing renders on this assignment alone. The click on the card's button makes the next
  // attempt, which now succeeds and replaces the card.
  broken = false;
  ASSERT_TRUE(host.click(".ui-error button"));
  EXPECT_EQ(host.find(".ui-error"), nullptr);
  ASSERT_NE(host.find("p.fine"), nullptr) << host.html();
}

// --- 6. Loops that never settle ------------------------------------------------------------

struct LoopProps {
  bool operator==(const LoopProps&) const = default;
};

Node Spinner(const LoopProps&) {
  auto n = ui::use_signal(0);
  n.set(n.read() + 1);  // writes what it read: never settles
  return ui::p().text("spinning");
}

TEST(FailureTable, P6_ARenderThatWritesWhatItReadIsReportedAndStopped) {
  EXPECT_SURVIVES({
    testing::internal::CaptureStderr();
    ui::TestHost host;
    std::string error;
    try {
      // Mounting renders at once, so the loop is met inside this call and must surface as a
      // logic_error. Without a throw `error` stays empty and the check for the component's name
      // fails.
      host.mount(ui::component(Spinner, LoopProps{}));
    } catch (const std::logic_error& e) {
      error = e.what();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(error, "Spinner")) << error;
    EXPECT_TRUE(contains(err, "Spinner")) << err;
  });
}

// The same loop by way of an effect: the component itself does not read n, so only the effect is
// triggered by its own write.
Node Echo(const LoopProps&) {
  auto n = ui::use_signal(0);
  ui::use_effect([n] { n.set(n.read() + 1); });
  return ui::p().text("echo");
}

TEST(FailureTable, P6_AnEffectThatWritesWhatItReadIsReportedAndStopped) {
  EXPECT_SURVIVES({
    testing::internal::CaptureStderr();
    ui::TestHost host;
    std::string error;
    try {
      // The error has to name the component that owns the effect, both in the exception and on
      // stderr, so that the loop can be found.
      host.mount(ui::component(Echo, LoopProps{}));
    } catch (const std::logic_error& e) {
      error = e.what();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(error, "Echo")) << error;
    EXPECT_TRUE(contains(err, "Echo")) << err;
  });
}

// --- 7. Lifetimes and threads ----------------------------------------------------------------

TEST(FailureTable, P7_TrySetOnASignalWhoseScopeEndedDoesNothing) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  auto scope = host.runtime().create_scope(host.runtime().root_scope());
  Signal<std::string> status;
  // The signal is passed as a parameter, not captured: the lambda object is gone after this
  // statement, while parameters are copied into the coroutine frame and last as long as the task.
  ui::spawn_in(scope, [](Signal<std::string>* out) -> ui::Task<void> {
    *out = ui::make_signal(std::string("building"));  // owned by the page's scope
    co_return;
  }(&status));
  host.settle();
  ASSERT_TRUE(status.alive());
  host.runtime().drop_scope(scope);  // the user left the page
  // Both calls report false instead of failing, so late work can try to write without first asking
  // whether its page still exists.
  EXPECT_FALSE(status.try_set("done"));
  EXPECT_FALSE(status.try_update([](std::string& s) { s += "!"; }));
  // The control case: this signal is made outside the dropped scope, so the same call returns true
  // and turns "a" into "ab".
  auto live = ui::make_signal(std::string("a"));
  EXPECT_TRUE(live.try_update([](std::string& s) { s += "b"; }));
  EXPECT_EQ(live.peek(), "ab");
#else
  NOT_IN_THIS_LAYER("Signal::try_set");
#endif
}

TEST(FailureTable, P7_SlotAccessOffTheUiThreadFailsInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is made in builds without NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, which has to die with a message that contains "UI
  // thread". A plain read is enough to trigger the check.
  EXPECT_DEATH(
      {
        ui::TestHost host;
        auto s = ui::make_signal(1);
        std::thread t([s] { (void)s.peek(); });
        t.join();
      },
      "UI thread");
#endif
}

// The runtimes are made with new so that they can end in any order. Ending `a` must not disturb
// `b`, and ending `b` must not bring back the deleted `a`. The second pair ends in nested order,
// where `c` becomes current again.
TEST(FailureTable, P7_CurrentIsRightWhenRuntimesDoNotNest) {
  ui::ManualExecutor exec;
  auto* a = new ui::Runtime(exec);
  auto* b = new ui::Runtime(exec);
  EXPECT_EQ(ui::Runtime::current(), b);
  delete a;  // the older one ends first
  EXPECT_EQ(ui::Runtime::current(), b);
  delete b;
  EXPECT_EQ(ui::Runtime::current(), nullptr);
  auto* c = new ui::Runtime(exec);
  auto* d = new ui::Runtime(exec);
  delete d;
  EXPECT_EQ(ui::Runtime::current(), c);
  delete c;
  EXPECT_EQ(ui::Runtime::current(), nullptr);
}

// A host that keeps the default show_dialog.
class PlainHost final : public ui::Host {
 public:
  void apply(const ui::Patch&) override {}
  void eval(std::uint64_t, const std::string&) override {}
  void send_to_eval(std::uint64_t, const std::string&) override {}
  void drop_eval(std::uint64_t) override {}
};

// The runtime is built in a static buffer and destroyed by hand, so its memory stays valid to
// overwrite. The fill pattern keeps a queued answer that still uses the runtime from working by
// luck on leftover contents.
TEST(FailureTable, P7_TheDefaultShowDialogAnswersOnlyWhileTheRuntimeLives) {
  EXPECT_SURVIVES({
    ui::ManualExecutor exec;
    PlainHost host;
    alignas(ui::Runtime) static unsigned char storage[sizeof(ui::Runtime)];
    auto* rt = new (storage) ui::Runtime(exec, &host);
    ui::FileDialog folder{ui::FileDialog::Kind::OpenFolder, "Pick", "", {}, ""};
    rt->start_dialog(folder, nullptr, {});  // the host's default answer ("cancelled") is queued
    EXPECT_TRUE(exec.has_jobs());
    rt->~Runtime();
    std::memset(storage, 0xab, sizeof storage);  // what a freed runtime may hold
    exec.run_ready();                            // the queued answer must not touch it
  });
}

TEST(FailureTable, P7_TwoTasksAwaitingOneEvalResultBothWake) {
  ui::TestHost host;
  // Answers every script with 7, so no browser is needed and both waiting tasks should receive the
  // same number.
  host.set_eval_responder([](const std::string&) -> mq::Result<ui::Json> { return ui::Json(7); });
  auto woke = ui::make_signal(std::vector<std::string>{});
  auto shared = std::make_shared<ui::Eval>();
  // The first task starts the script; both are waiting by the time its result comes.
  ui::spawn([](std::shared_ptr<ui::Eval> ev, Signal<std::vector<std::string>> out) -> ui::Task<void> {
    *ev = ui::eval_js("return 7;");
    auto r = co_await ev->result();
    out.write()->push_back("a " + (r ? r->dump() : r.error()));
  }(shared, woke));
  // Spawned second on purpose: by the time it runs, the first task has stored the started script
  // in the shared Eval. Each frame holds its own shared_ptr, which keeps that object alive until
  // both are done.
  ui::spawn([](std::shared_ptr<ui::Eval> ev, Signal<std::vector<std::string>> out) -> ui::Task<void> {
    auto r = co_await ev->result();
    out.write()->push_back("b " + (r ? r->dump() : r.error()));
  }(shared, woke));
  host.settle();
  // Checks the wake order as well as the values: the task that waited first is resumed first.
  EXPECT_EQ(woke.peek(), (std::vector<std::string>{"a 7", "b 7"}));
}

// --- 8. Event options ------------------------------------------------------------------------------

#if MQ_UI_HARDENED
struct CardProps {
  std::vector<std::string>* log;
};

Node Card(const CardProps& p) {
  auto log = p.log;
  // The button and the form sit inside an element with its own click handler. A click on the
  // button would bubble up and log "open" after "close" if propagation were not stopped.
  return ui::div().cls("card").on_click([log] { log->push_back("open"); }).child(
      ui::button().cls("close").on("click", [log](const ui::Event&) { log->push_back("close"); },
                                   ui::EventOptions{.stop_propagation = true}),
      ui::form().on("submit", [log](const ui::Event&) { log->push_back("submit"); },
                    ui::EventOptions{.prevent_default = true}));
}
#endif

TEST(FailureTable, P8_StopPropagationAndPreventDefault) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  std::vector<std::string> log;
  host.mount(ui::component(Card, CardProps{&log}));
  // Read before any event is sent, while the last patch is still the one from mounting. The two
  // checks below show that each option travels with its listener, as "s" or "p".
  std::string json = ui::patch_json(host.last_patch());
  EXPECT_TRUE(contains(json, R"(,"click","s"])")) << json;
  EXPECT_TRUE(contains(json, R"(,"submit","p"])")) << json;
  ASSERT_TRUE(host.click("button.close"));
  // The flag reflects the most recent event: false after the click, whose listener only stops
  // propagation, and true after the submit.
  EXPECT_FALSE(host.default_prevented());
  ASSERT_TRUE(host.submit("form"));
  EXPECT_TRUE(host.default_prevented());
  ASSERT_TRUE(host.click("div.card"));
  EXPECT_EQ(log, (std::vector<std::string>{"close", "submit", "open"}));
#else
  NOT_IN_THIS_LAYER("ui::EventOptions");
#endif
}

// --- 9. Rows with equal props are not rendered again -----------------------------------------------

struct LineProps {
  std::string text;
  int* renders;
  // Every row of a log gets the same counter pointer, so two rows' props differ only when their
  // text does.
  bool operator==(const LineProps&) const = default;
};

Node Line(const LineProps& p) {
  // Counted through the pointer, because the props are const and the total has to outlive the
  // single render.
  ++*p.renders;
  return ui::p().cls("log-line").text(p.text);
}

struct LogProps {
  Signal<std::vector<std::string>>* lines;
  int* renders;
};

Node Log(const LogProps& p) {
  auto lines = ui::use_signal(std::vector<std::string>{});
  *p.lines = lines;
  std::vector<Node> rows;
  std::size_t i = 0;
  for (const auto& line : lines.read()) {
    // Index keys are stable here because lines are only added at the end: row 5 keeps its key and
    // its text. Inserting at the front would shift the text under every key and render all the
    // rows.
    rows.push_back(ui::component(Line, LineProps{line, p.renders}).key(std::to_string(i++)));
  }
  return ui::div().cls("log").children(std::move(rows));
}

TEST(FailureTable, P9_AppendingToAKeyedLogRendersOnlyTheNewRow) {
  ui::TestHost host;
  Signal<std::vector<std::string>> lines;
  int renders = 0;
  host.mount(ui::component(Log, LogProps{&lines, &renders}));
  std::vector<std::string> start;
  for (int i = 0; i < 2000; ++i) start.push_back("line " + std::to_string(i));
  lines.set(start);
  host.settle();
  // The log starts empty, so all 2000 renders come from this one write. The fixed baseline makes
  // the later count of 2001 mean exactly one new render.
  ASSERT_EQ(renders, 2000);
  lines.write()->push_back("one more");
  host.settle();
  EXPECT_EQ(renders, 2001);
  // create p, its class, create text, text into p, p into the log
  EXPECT_EQ(host.last_patch().size(), 5u);
  EXPECT_EQ(host.find_all("p.log-line").back()->text(), "one more");
}

// --- 10. Blocking work that gives a Result ---------------------------------------------------------

TEST(FailureTable, P10_RunBlockingResultTurnsExceptionsIntoErrorText) {
#if MQ_UI_HARDENED
  ui::TestHost host;
  auto out = ui::make_signal(std::vector<std::string>{});
  ui::spawn([](Signal<std::vector<std::string>> lines) -> ui::Task<void> {
    // Four kinds of work: a plain value, a throw, a function that already returns a Result, and
    // one that returns nothing. The last two come back as Result<int> and Status, not as a Result
    // wrapped in another.
    auto fine = [] { return 4; };
    auto thrown = []() -> int { throw std::runtime_error("disk full"); };
    auto already = []() -> mq::Result<int> { return mq::make_error("no key"); };
    auto nothing = [] {};
    mq::Result<int> a = co_await ui::run_blocking_result(std::move(fine));
    mq::Result<int> b = co_await ui::run_blocking_result(std::move(thrown));
    mq::Result<int> c = co_await ui::run_blocking_result(std::move(already));
    mq::Status d = co_await ui::run_blocking_result(std::move(nothing));
    // An unexpected success of b or c becomes "?", which matches none of the expected strings, so
    // the result is checked before the error is read.
    lines.set({a ? std::to_string(*a) : a.error(), b ? "?" : b.error(), c ? "?" : c.error(), d ? "ok" : d.error()});
  }(out));
  host.settle();
  EXPECT_EQ(out.peek(), (std::vector<std::string>{"4", "disk full", "no key", "ok"}));
#else
  NOT_IN_THIS_LAYER("ui::run_blocking_result");
#endif
}

}  // namespace
