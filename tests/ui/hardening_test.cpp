// The hardened paths beyond the failure table: resources in more shapes, props
// through use_reactive, misuse that becomes an error card, script channels with
// several readers, listener options that change, and what a stopped loop leaves.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/headless.h"
#include "ui/resource.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using ui::Node;
using ui::Signal;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- Resources -------------------------------------------------------------------

ui::Task<mq::Result<int>> fetch_status(std::string store, int* started) {
  // Counted before the wait, so a load that is dropped at its sleep has counted too. The store is
  // a parameter by value, which keeps it in the coroutine's frame across the wait.
  ++*started;
  co_await ui::sleep(1s);
  // This failure is a returned result, not an exception; the value below is the length of the
  // name, 4 for play and 5 for apple.
  if (store == "down") co_return mq::make_error("store unreachable");
  co_return static_cast<int>(store.size());
}

// The pointers lead to variables of the test. The component fills store and resource when it
// renders, so the test can drive both from outside.
struct StatusProps {
  Signal<std::string>* store;
  ui::Resource<int>* resource;
  int* started;
};

Node StoreStatus(const StatusProps& p) {
  auto store = ui::use_signal(std::string("play"));
  *p.store = store;
  // The reads of store happen inside the function, so a later write to store makes the resource
  // load again. For bad it throws before fetch_status is called, so no task starts and started
  // stays as it was.
  auto status = ui::use_resource([store, started = p.started] {
    if (store.read() == "bad") throw std::runtime_error("no such store");
    return fetch_status(store.read(), started);
  });
  *p.resource = status;
  // The three parts are independent: a reload shows …4, a failed load after a good one 4!store
  // unreachable.
  std::string text = status.pending() ? "…" : "";
  if (status.value()) text += std::to_string(*status.value());
  if (status.error()) text += "!" + *status.error();
  return ui::span().text(text);
}

TEST(Resource, ResultErrorsReloadAndAFunctionThatThrows) {
  ui::TestHost host;
  Signal<std::string> store;
  ui::Resource<int> status;
  int started = 0;
  host.mount(ui::component(StoreStatus, StatusProps{&store, &status, &started}));
  EXPECT_EQ(host.html(), "<span>…</span>");
  host.advance(1s);
  EXPECT_EQ(host.html(), "<span>4</span>");

  status.reload();  // same inputs, a new load
  host.settle();
  EXPECT_EQ(started, 2);
  EXPECT_EQ(host.html(), "<span>…4</span>");
  host.advance(1s);
  EXPECT_EQ(host.html(), "<span>4</span>");

  store.set("down");
  host.advance(1s);
  EXPECT_EQ(host.html(), "<span>4!store unreachable</span>");  // the last value stays beside the error

  store.set("bad");  // the function throws before making a task
  host.settle();
  EXPECT_EQ(host.html(), "<span>4!no such store</span>");

  store.set("apple");
  host.advance(1s);
  EXPECT_EQ(host.html(), "<span>5</span>");  // a success clears the error
}

TEST(Resource, ALoadEndsWithTheComponent) {
  ui::TestHost host;
  auto shown = ui::make_signal(true);
  ui::provide_root_context(host.runtime(), shown);
  Signal<std::string> store;
  ui::Resource<int> status;
  int started = 0;
  // The plus turns the lambda into a plain function pointer, which rules out captures; shown
  // reaches it through the root context, which has to be provided before the mount.
  host.mount(ui::component(+[](const StatusProps& p) -> Node {
    return ui::use_context<Signal<bool>>().read() ? ui::component(StoreStatus, p) : ui::empty();
  }, StatusProps{&store, &status, &started}));
  // The load waits at its one-second sleep, so its task is still alive when the component goes.
  EXPECT_EQ(host.runtime().live_tasks(), 1u);
  shown.set(false);
  host.settle();
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
  host.advance(2s);  // nothing comes back to a gone page
  EXPECT_EQ(host.html(), "");
}

// --- use_reactive --------------------------------------------------------------------

struct ButtonProps {
  std::function<void()> on_press;  // no operator==: rendered with the parent every time
  int* renders;
};

// The click handler holds the reactive, not the function, and looks up the current function at the
// time of the click. peek() keeps that lookup from subscribing.
Node PressButton(const ButtonProps& p) {
  ++*p.renders;
  auto handler = ui::use_reactive(p.on_press);  // set on every render, read with peek()
  return ui::button().on_click([handler] { handler.peek()(); }).text("press");
}

TEST(Reactive, AFunctionPropIsTheLatestAndCausesNoExtraRender) {
  ui::TestHost host;
  std::vector<int> pressed;
  int renders = 0;
  auto round = ui::make_signal(1);
  ui::provide_root_context(host.runtime(), round);
  struct Props {
    std::vector<int>* pressed;
    int* renders;
  };
  host.mount(ui::component(+[](const Props& p) -> Node {
    auto r = ui::use_context<Signal<int>>();
    int n = r.read();
    // n is copied into the function, so each render passes a different one; a button that kept its
    // first function would log 1 twice.
    return ui::component(PressButton, ButtonProps{[log = p.pressed, n] { log->push_back(n); }, p.renders});
  }, Props{&pressed, &renders}));
  ASSERT_TRUE(host.click("button"));
  round.set(2);
  host.settle();
  ASSERT_TRUE(host.click("button"));
  EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
  EXPECT_EQ(renders, 2);
}

// --- Misuse becomes an error card ------------------------------------------------------

struct ShapeProps {
  Signal<bool>* two;
};

// The first render calls one hook. Once two is true the memo makes a second, for which the first
// render left no place.
Node ShapeShifter(const ShapeProps& p) {
  auto two = ui::use_signal(false);
  *p.two = two;
  if (two.read()) {
    auto extra = ui::use_memo([] { return 1; });  // a hook only some renders call
    (void)extra;
  }
  return ui::p().text("shape");
}

// Two hooks of one type that trade places on the second render: nothing in their
// types tells them apart, only where they are called.
Node SameTypeSwap(const ShapeProps& p) {
  auto swapped = ui::use_signal(false);
  *p.two = swapped;
  std::string text;
  if (swapped.read()) {
    auto second = ui::use_signal(std::string("second"));
    auto first = ui::use_signal(std::string("first"));
    text = first.read() + second.read();
  } else {
    auto first = ui::use_signal(std::string("first"));
    auto second = ui::use_signal(std::string("second"));
    text = first.read() + second.read();
  }
  return ui::p().text(text);
}

TEST(Misuse, AChangedHookOrderShowsTheCardInsteadOfAborting) {
  struct Case {
    std::string name;
    Node (*component)(const ShapeProps&);
    // Pieces of text that must all be in the card. Those of the second case stop at the colon,
    // before the line number, so moving code in this file does not break them.
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"a hook only some renders call", ShapeShifter, {"more hooks than in its first render"}},
      {"two hooks of one type swapped", SameTypeSwap,
       {"use_signal at hardening_test.cpp:", "was called where the first render called use_signal at "
                                             "hardening_test.cpp:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture starts before the host exists and is collected before the first ASSERT, since an
    // ASSERT that fails leaves the function and would leave stderr captured.
    testing::internal::CaptureStderr();
    ui::TestHost host;
    Signal<bool> two;
    host.mount(ui::component(c.component, ShapeProps{&two}));
    two.set(true);
    host.settle();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(host.find(".ui-error"), nullptr) << host.html();
    for (const std::string& text : c.says) {
      EXPECT_TRUE(contains(host.find(".ui-error")->text(), text)) << host.find(".ui-error")->text();
    }
    EXPECT_TRUE(contains(err, "failed to render")) << err;
  }
}

Node CleansUpInRender() {
  // This call makes the render fail, so the text below is not shown.
  ui::on_cleanup([] {});
  return ui::p().text("never");
}

TEST(Misuse, OnCleanupInARenderSaysToUseUseDrop) {
  testing::internal::CaptureStderr();
  ui::TestHost host;
  host.mount(ui::component(CleansUpInRender));
  // The log is dropped here; the call is still needed to end the capture.
  testing::internal::GetCapturedStderr();
  ASSERT_NE(host.find(".ui-error"), nullptr);
  EXPECT_TRUE(contains(host.find(".ui-error")->text(), "use ui::use_drop"));
}

// --- Propagation -----------------------------------------------------------------------

struct ParityProps {
  Signal<int>* number;
  int* renders;
};

Node ParityView(const ParityProps& p) {
  ++*p.renders;
  auto number = ui::use_signal(1);
  *p.number = number;
  // The view reads the memo and not number, so its render depends on whether the remainder
  // changes.
  auto parity = ui::use_memo([number] { return number.read() % 2; });
  return ui::span().text(parity.read() ? "odd" : "even");
}

TEST(Propagation, AComponentThatReadsOnlyAnUnchangedMemoDoesNotRender) {
  ui::TestHost host;
  Signal<int> number;
  int renders = 0;
  host.mount(ui::component(ParityView, ParityProps{&number, &renders}));
  // From 1 to 3 the remainder stays 1 and no render follows; 4 turns it to 0 and brings the
  // second.
  number.set(3);
  host.settle();
  EXPECT_EQ(renders, 1);
  number.set(4);
  host.settle();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(host.html(), "<span>even</span>");
}

TEST(Propagation, AMemoRunOwnsTheTasksItSpawned) {
  ui::TestHost host;
  auto input = ui::make_signal(1);
  auto ticks = ui::make_signal(0);
  auto watcher = ui::make_memo([input, ticks] {
    // The signal is passed as a parameter because the coroutine keeps its parameters in its own
    // frame, while captures would end with the temporary lambda. The loop has no exit, so the task
    // lasts until its owner ends it.
    ui::spawn([](Signal<int> t) -> ui::Task<void> {
      for (;;) {
        co_await ui::sleep(1s);
        t.set(t.peek() + 1);
      }
    }(ticks));
    return input.read();
  });
  host.settle();
  EXPECT_EQ(host.runtime().live_tasks(), 1u);
  input.set(2);
  EXPECT_EQ(watcher.peek(), 2);  // computed again: the first run's task ended
  host.settle();
  EXPECT_EQ(host.runtime().live_tasks(), 1u);
  host.advance(3s);
  // One task ticks once a second, so three seconds give 3; a leftover task of the first run would
  // add its own ticks.
  EXPECT_EQ(ticks.peek(), 3);
}

TEST(Propagation, AStoppedLoopIsReportedOnceAndTheWindowGoesOn) {
  testing::internal::CaptureStderr();
  ui::TestHost host;
  auto n = ui::make_signal(0);
  auto other = ui::make_signal(0);
  bool spin = true;
  // While spin is true each run writes the signal it has read, which makes the effect due again
  // without end.
  ui::make_effect([n, &spin] {
    int v = n.read();
    if (spin) n.set(v + 1);
  });
  EXPECT_THROW(host.settle(), std::logic_error);
  EXPECT_NO_THROW(host.settle());  // reported once
  spin = false;
  int seen = 0;
  ui::make_effect([other, &seen] { seen = other.read(); });
  other.set(5);
  n.set(0);
  EXPECT_NO_THROW(host.settle());
  EXPECT_EQ(seen, 5);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(err, "never settles")) << err;
}

// --- Script channels with several readers -------------------------------------------------

TEST(Eval, EachValueWakesOneReaderAndTheEndWakesAll) {
  ui::TestHost host;
  host.set_eval_responder([](const std::string&) -> mq::Result<ui::Json> { return ui::Json(); });
  auto got = ui::make_signal(std::vector<std::string>{});
  // Both readers share one Eval, which stays empty until a assigns it. So a is spawned first: b
  // goes straight to recv().
  auto shared = std::make_shared<ui::Eval>();
  auto reader = [](std::shared_ptr<ui::Eval> ev, Signal<std::vector<std::string>> out, std::string who,
                   bool start) -> ui::Task<void> {
    if (start) *ev = ui::eval_js("for (;;) send(await recv());");
    for (;;) {
      auto v = co_await ev->recv();
      if (!v) break;
      out.write()->push_back(who + " " + v->dump());
    }
    out.write()->push_back(who + " end");
  };
  ui::spawn(reader(shared, got, "a", true));
  ui::spawn(reader(shared, got, "b", false));
  host.settle();
  // No settle comes between the calls. The value 1 goes to a, the first to wait, and 2 to b; the
  // end that follows then reaches both.
  host.page_send(0, 1);
  host.page_send(0, 2);
  host.runtime().close_evals();
  host.settle();
  EXPECT_EQ(got.peek(), (std::vector<std::string>{"a 1", "b 2", "a end", "b end"}));
}

// --- Listener options that change -----------------------------------------------------------

TEST(Events, AListenerWhoseOptionsChangeIsListenedAgain) {
  ui::TestHost host;
  auto stop = ui::make_signal(false);
  ui::provide_root_context(host.runtime(), stop);
  std::vector<std::string> log;
  struct Props {
    std::vector<std::string>* log;
  };
  host.mount(ui::component(+[](const Props& p) -> Node {
    auto s = ui::use_context<Signal<bool>>();
    auto seen = p.log;
    return ui::div().cls("outer").on_click([seen] { seen->push_back("outer"); }).child(
        ui::button().on_click([seen] { seen->push_back("inner"); }, {.stop_propagation = s.read()}));
  }, Props{&log}));
  ASSERT_TRUE(host.click("button"));
  stop.set(true);
  host.settle();
  // The changed option costs a single operation, the listener set again; the button itself is
  // kept.
  ASSERT_EQ(host.last_patch().size(), 1u);
  EXPECT_TRUE(contains(ui::patch_json(host.last_patch()), R"(,"click","s"])"));
  ASSERT_TRUE(host.click("button"));
  // With propagation stopped, the second click ends at the button and adds no outer.
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer", "inner"}));
  EXPECT_TRUE(host.submit("button"));  // nothing listens for it: nothing prevented
  EXPECT_FALSE(host.default_prevented());
}

}  // namespace
