// Signals, memos, effects, hooks and contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::Node;
using ui::Signal;

TEST(Signal, EveryWriteNotifiesAndMemoOnlyOnChange) {
  ui::TestHost host;
  auto number = ui::make_signal(1);
  // Each counter goes up inside the function it belongs to; memo_effect follows the memo, so it
  // shows what gets past it.
  int memo_runs = 0, signal_effect = 0, memo_effect = 0;
  auto parity = ui::make_memo([number, &memo_runs] {
    ++memo_runs;
    return number.read() % 2;
  });
  ui::make_effect([number, &signal_effect] {
    number.read();
    ++signal_effect;
  });
  ui::make_effect([parity, &memo_effect] {
    parity.read();
    ++memo_effect;
  });
  // The first run of each effect happens here and makes its subscription, so the counts below
  // start from 1.
  host.settle();
  ASSERT_EQ(signal_effect, 1);
  ASSERT_EQ(memo_effect, 1);

  struct Case {
    int write;
    int signal_runs;  // effect runs of the signal's reader after the write
    int memo_runs;    // effect runs of the memo's reader
  };
  // Writing the same value still notifies; the memo notifies only when parity flips.
  for (const Case& c : {Case{1, 2, 1}, Case{3, 3, 1}, Case{4, 4, 2}, Case{6, 5, 2}, Case{7, 6, 3}}) {
    number.set(c.write);
    host.settle();
    EXPECT_EQ(signal_effect, c.signal_runs) << c.write;
    EXPECT_EQ(memo_effect, c.memo_runs) << c.write;
    EXPECT_EQ(parity.peek(), c.write % 2);
  }
  EXPECT_EQ(memo_runs, 6);  // once at creation, once per write
}

TEST(Signal, SubscribersLearnOfAWriteWhenTheGuardIsReleased) {
  ui::TestHost host;
  auto items = ui::make_signal(std::vector<int>{});
  auto count = ui::make_memo([items] { return items.read().size(); });
  {
    // The guard announces the write when it is destroyed at the closing brace, so the two
    // push_backs count as one change and the memo still gives its old size.
    auto guard = items.write();
    guard->push_back(1);
    guard->push_back(2);
    EXPECT_EQ(count.peek(), 0u);  // still under the guard
  }
  // No settle is needed: peek on a memo whose input has changed computes it anew.
  EXPECT_EQ(count.peek(), 2u);
}

TEST(Signal, PeekDoesNotSubscribe) {
  ui::TestHost host;
  auto a = ui::make_signal(0);
  int runs = 0;
  ui::make_effect([a, &runs] {
    // The value is read but leaves no subscription, so the write below makes no second run.
    a.peek();
    ++runs;
  });
  host.settle();
  a.set(1);
  host.settle();
  EXPECT_EQ(runs, 1);
}

TEST(Effect, FollowsWhatItReadLast) {
  ui::TestHost host;
  auto use_left = ui::make_signal(true);
  auto left = ui::make_signal(0);
  auto right = ui::make_signal(0);
  int runs = 0;
  // Signals are captured by copy, as handles to the same state. The reads of a run decide what the
  // next run waits for, so switching branches drops one subscription and makes the other.
  ui::make_effect([=, &runs] {
    ++runs;
    if (use_left.read()) {
      left.read();
    } else {
      right.read();
    }
  });
  EXPECT_EQ(runs, 0);  // effects run after the render pass, not when made
  host.settle();
  ASSERT_EQ(runs, 1);

  struct Case {
    const char* what;
    std::function<void()> write;
    int runs_after;
  };
  // The rows build on each other and runs_after is the running total: after the switch a write to
  // left stays at 3, and one to right brings 4.
  const Case cases[] = {
      {"left, while read", [&] { left.set(1); }, 2},
      {"right, not read", [&] { right.set(1); }, 2},
      {"switch to right", [&] { use_left.set(false); }, 3},
      {"left, no longer read", [&] { left.set(2); }, 3},
      {"right, now read", [&] { right.set(2); }, 4},
  };
  for (const auto& c : cases) {
    c.write();
    host.settle();
    EXPECT_EQ(runs, c.runs_after) << c.what;
  }
}

TEST(Effect, ABurstOfWritesRunsItOnce) {
  ui::TestHost host;
  auto n = ui::make_signal(0);
  int runs = 0;
  ui::make_effect([n, &runs] {
    n.read();
    ++runs;
  });
  host.settle();
  // The first write stores the 0 that is already there. The fifty writes come before one settle,
  // so the total is the first run plus one.
  for (int i = 0; i < 50; ++i) n.set(i);
  host.settle();
  EXPECT_EQ(runs, 2);
}

// --- Components with hooks -------------------------------------------------------

struct Probe {
  int renders = 0;
  int hook_inits = 0;
  int effect_runs = 0;
  int drops = 0;
  Signal<int>* count = nullptr;  // the child's signal, exposed to the test
};

// Has no operator==, so Counter renders whenever its parent does, even with the same label.
struct CounterProps {
  Probe* probe;
  int label;  // changes with the parent
};

Node Counter(const CounterProps& p) {
  ++p.probe->renders;
  auto count = ui::use_signal(0);
  // The function runs once for each instance of the component, and the result is kept for later
  // renders; hook_inits thus counts instances.
  int& inits = ui::use_hook([&] { return ++p.probe->hook_inits; });
  (void)inits;
  // The effect reads count alone, so a new label does not run it. It captures the probe pointer by
  // value, since p is a reference that belongs to the render.
  ui::use_effect([count, probe = p.probe] {
    count.read();
    ++probe->effect_runs;
  });
  ui::use_drop([probe = p.probe] { ++probe->drops; });
  *p.probe->count = count;
  return ui::div()
      .cls("counter")
      .child(ui::span().cls("label").text(std::to_string(p.label)),
             ui::button().cls("add").on_click([count] { count.set(count.peek() + 1); }).text("+"),
             ui::span().cls("count").text(std::to_string(count.read())));
}

struct ParentProps {
  Probe* probe;
  Signal<int>* label;
  Signal<bool>* shown;
};

Node Parent(const ParentProps& p) {
  auto label = ui::use_signal(10);
  auto shown = ui::use_signal(true);
  *p.label = label;
  *p.shown = shown;
  // This early return stands after both hooks, so each render calls the same hooks in the same
  // order.
  if (!shown.read()) return ui::p().text("hidden");
  return ui::component(Counter, CounterProps{p.probe, label.read()});
}

TEST(Hooks, StateSurvivesRerendersAndEndsWithTheComponent) {
  ui::TestHost host;
  Probe probe;
  Signal<int> count, label;
  Signal<bool> shown;
  // Counter writes through this pointer in its first render, so it must be set before the mount.
  probe.count = &count;
  host.mount(ui::component(Parent, ParentProps{&probe, &label, &shown}));
  EXPECT_EQ(host.find("span.count")->text(), "0");
  EXPECT_EQ(probe.effect_runs, 1);

  ASSERT_TRUE(host.click("button.add"));
  ASSERT_TRUE(host.click("button.add"));
  EXPECT_EQ(host.find("span.count")->text(), "2");
  label.set(11);  // the parent renders the child again with new props
  host.settle();
  EXPECT_EQ(host.find("span.label")->text(), "11");
  EXPECT_EQ(host.find("span.count")->text(), "2");  // state kept
  EXPECT_EQ(probe.hook_inits, 1);
  EXPECT_EQ(probe.effect_runs, 3);  // first render, two clicks; not the parent's render
  // Mount, two clicks and the new label.
  EXPECT_EQ(probe.renders, 4);

  shown.set(false);
  host.settle();
  EXPECT_EQ(probe.drops, 1);
  // The test still holds a copy of the signal, but its state ended with the component.
  EXPECT_FALSE(count.alive());
  shown.set(true);
  host.settle();
  EXPECT_EQ(host.find("span.count")->text(), "0");  // a new instance, new state
  EXPECT_EQ(probe.hook_inits, 2);
}

// Equality covers the pointer too, which stays the same, so value alone decides whether the child
// renders again.
struct Pure {
  int* renders;
  int value;
  bool operator==(const Pure&) const = default;
};

Node PureChild(const Pure& p) {
  ++*p.renders;
  return ui::span().text(std::to_string(p.value));
}

struct PureParentProps {
  int* child_renders;
  Signal<int>* tick;
  Signal<int>* value;
};

Node PureParent(const PureParentProps& p) {
  auto tick = ui::use_signal(0);
  auto value = ui::use_signal(1);
  *p.tick = tick;
  *p.value = value;
  return ui::div().child(ui::text(std::to_string(tick.read())),
                         ui::component(PureChild, Pure{p.child_renders, value.read()}));
}

TEST(Hooks, ChildWithEqualPropsIsNotRenderedAgain) {
  ui::TestHost host;
  int renders = 0;
  Signal<int> tick, value;
  host.mount(ui::component(PureParent, PureParentProps{&renders, &tick, &value}));
  ASSERT_EQ(renders, 1);
  // tick is shown in the parent's own text, so the parent does render; the child's props compare
  // equal and it is skipped.
  tick.set(1);
  host.settle();
  EXPECT_EQ(renders, 1);
  value.set(2);
  host.settle();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(host.html(), "<div>1<span>2</span></div>");
}

TEST(Hooks, RendersOncePerTurnWhateverTheWrites) {
  ui::TestHost host;
  Probe probe;
  Signal<int> count, label;
  Signal<bool> shown;
  probe.count = &count;
  host.mount(ui::component(Parent, ParentProps{&probe, &label, &shown}));
  int before = probe.renders;
  std::size_t patches = host.patch_count();
  for (int i = 1; i <= 100; ++i) count.set(i);
  host.settle();
  EXPECT_EQ(probe.renders, before + 1);
  EXPECT_EQ(host.patch_count(), patches + 1);
  EXPECT_EQ(host.find("span.count")->text(), "100");
}

// --- Contexts --------------------------------------------------------------------------

struct Theme {
  std::string name;
};

Node ThemeReader() {
  // Without a provider above, the result tests false instead of the call failing.
  auto theme = ui::try_use_context<Theme>();
  auto number = ui::try_use_context<int>();
  return ui::span().cls("reader").text((theme ? theme->name : "none") + "/" +
                                       (number ? std::to_string(*number) : "none"));
}

Node InnerProvider() {
  ui::provide_context(Theme{"light"});
  return ui::component(ThemeReader);
}

Node OuterProvider() {
  ui::provide_context(Theme{"dark"});
  ui::provide_context(7);
  return ui::div().child(ui::component(ThemeReader), ui::component(InnerProvider));
}

TEST(Context, NearestProviderWins) {
  ui::TestHost host;
  host.mount(ui::div().child(ui::component(OuterProvider), ui::component(ThemeReader)));
  auto readers = host.find_all("span.reader");
  ASSERT_EQ(readers.size(), 3u);
  EXPECT_EQ(readers[0]->text(), "dark/7");
  EXPECT_EQ(readers[1]->text(), "light/7");  // the inner one hides only its own type
  EXPECT_EQ(readers[2]->text(), "none/none");  // a sibling sees nothing
}

TEST(Context, ASignalInAContextIsShared) {
  ui::TestHost host;
  ui::provide_root_context(host.runtime(), ui::make_signal(std::string("a")));
  host.mount(ui::component(+[]() -> Node {
    auto s = ui::use_context<Signal<std::string>>();
    // The read for the text subscribes the component, so each click renders the button with one
    // more b, from a to abb; the handler itself only peeks.
    return ui::button().on_click([s] { s.set(s.peek() + "b"); }).text(s.read());
  }));
  ASSERT_TRUE(host.click("button"));
  ASSERT_TRUE(host.click("button"));
  EXPECT_EQ(host.html(), "<button>abb</button>");
}

}  // namespace
