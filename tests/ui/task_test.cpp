// Tasks: their scopes, sleeps on the manual clock, blocking work, scripts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using ui::Node;
using ui::Signal;

TEST(Sleep, AdvancesOnlyWithTheManualClock) {
  ui::TestHost host;
  auto ticks = ui::make_signal(0);
  // The signal goes in as a parameter because a coroutine copies its parameters into its frame,
  // while captures would stay in this temporary lambda and be gone at the first resume.
  ui::spawn([](Signal<int> count) -> ui::Task<void> {
    for (;;) {
      co_await ui::sleep(2s);
      count.set(count.peek() + 1);
    }
  }(ticks));
  // Brings the task to its first sleep before the clock moves, so its deadlines count from zero.
  host.settle();
  EXPECT_EQ(ticks.peek(), 0);
  struct Case {
    ui::Duration advance;
    int ticks;
  };
  // The clock reads 1.999s, 2s, 2s, 12s, 13s and 14s after the steps. The 10s step crosses the
  // deadlines at 4, 6, 8, 10 and 12 seconds, so the count goes from 1 to 6: a sleep begun during
  // an advance counts from the deadline just passed, not from the end of the advance.
  for (const Case& c : {Case{1999ms, 0}, Case{1ms, 1}, Case{0ms, 1}, Case{10s, 6}, Case{1s, 6}, Case{1s, 7}}) {
    host.advance(c.advance);
    EXPECT_EQ(ticks.peek(), c.ticks);
  }
}

// Holds a pool thread until the test lets it go. Once open it stays open, so a release that comes
// before the wait is not lost.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate is checked under the mutex, which covers both spurious wakeups and a gate that
    // is already open.
    cv.wait(lock, [&] { return open; });
  }
};

// As a local of a coroutine it is destroyed when the body ends or when the suspended frame is
// destroyed. The flag must outlive the frame.
struct Tracker {
  bool* destroyed;
  ~Tracker() { *destroyed = true; }
};

struct WorkerProps {
  std::shared_ptr<Gate> gate;
  bool* frame_destroyed;
  int* result;
};

ui::Task<void> slow_work(std::shared_ptr<Gate> gate, bool* frame_destroyed, int* result) {
  Tracker tracker{frame_destroyed};
  // Captures the shared pointer by value and nothing else of the frame, so the gate stays alive
  // for a pool thread still waiting after the frame is gone.
  auto wait_at_gate = [gate] {
    gate->wait();
    return 42;
  };
  // If the scope ends during this wait, the frame is destroyed here and the write to result never
  // runs.
  int value = co_await ui::run_blocking(std::move(wait_at_gate));
  *result = value;
}

Node Worker(const WorkerProps& p) {
  // Spawning from inside the component ties the task to the component's scope, so it ends when
  // Shell stops showing Worker.
  ui::use_hook([&] { return ui::spawn(slow_work(p.gate, p.frame_destroyed, p.result)); });
  return ui::p().text("working");
}

struct ShellProps {
  WorkerProps worker;
  Signal<bool>* shown;
};

// Hands its signal out through the props so that the test can toggle it. Reading it in the render
// is what makes a later set render Shell again.
Node Shell(const ShellProps& p) {
  auto shown = ui::use_signal(true);
  *p.shown = shown;
  return shown.read() ? ui::component(Worker, p.worker) : ui::empty();
}

TEST(Task, EndsWithItsScopeAndALateResultIsDropped) {
  ui::TestHost host;
  auto gate = std::make_shared<Gate>();
  bool frame_destroyed = false;
  int result = 0;
  Signal<bool> shown;
  host.runtime().mount(ui::component(Shell, ShellProps{{gate, &frame_destroyed, &result}, &shown}));
  // Runs what is ready and returns. Calling settle here would wait for a blocking result that
  // cannot come before the gate opens.
  host.executor().run_ready();  // the blocking work is held at the gate
  ASSERT_EQ(host.runtime().live_tasks(), 1u);
  ASSERT_FALSE(frame_destroyed);

  // The gate is still closed, so the body cannot have finished: a destroyed frame here means the
  // task was ended in the middle of its wait.
  shown.set(false);
  host.executor().run_ready();
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
  EXPECT_TRUE(frame_destroyed);

  // Opened only after the frame is gone, so the 42 arrives with no task to take it. A result other
  // than 0 would mean the dead coroutine had been resumed.
  gate->release();
  host.settle();  // the blocking result comes back and is dropped
  EXPECT_EQ(result, 0);
}

// Gathers three facts in one string: the callable ran off the UI thread, its exception reached the
// awaiting coroutine, and the coroutine resumed on the UI thread.
TEST(Task, BlockingResultComesBackOnTheUiThread) {
  ui::TestHost host;
  auto out = ui::make_signal(std::string());
  auto ui_thread = std::this_thread::get_id();
  ui::spawn([](Signal<std::string> text, std::thread::id ui_id) -> ui::Task<void> {
    auto worker = co_await ui::run_blocking([] { return std::this_thread::get_id(); });
    bool thrown = false;
    try {
      co_await ui::run_blocking([]() -> int { throw std::runtime_error("scan failed"); });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    // A callable that returns nothing can be awaited too, and the thread check below runs after
    // this last resume.
    co_await ui::run_blocking([] {});
    text.set(std::string(worker != ui_id ? "pool" : "ui") + (thrown ? ", thrown" : "") +
             (std::this_thread::get_id() == ui_id ? ", back on ui" : ""));
  }(out, ui_thread));
  host.settle();
  EXPECT_EQ(out.peek(), "pool, thrown, back on ui");
}

TEST(Task, AwaitsOtherTasksAndScopesEndTheirTasks) {
  ui::TestHost host;
  auto scope = host.runtime().create_scope(host.runtime().root_scope());
  auto steps = ui::make_signal(0);
  // Adds 1 by itself and returns 5 for the caller to add, so one full round adds 6 and shows that
  // both the inner task and its result came through.
  auto one_step = [](Signal<int> s) -> ui::Task<int> {
    co_await ui::sleep(1s);
    s.set(s.peek() + 1);
    co_return 5;
  };
  ui::spawn_in(scope, [](Signal<int> s, decltype(one_step) step) -> ui::Task<void> {
    for (;;) {
      int n = co_await step(s);
      s.set(s.peek() + n);
    }
  }(steps, one_step));
  host.advance(1s);
  EXPECT_EQ(steps.peek(), 6);
  // The loop is asleep in its second round here. Had it lived on, the 5s below would bring five
  // more rounds and a count of 36.
  host.runtime().drop_scope(scope);
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
  host.advance(5s);
  EXPECT_EQ(steps.peek(), 6);
  // Spawning into a dropped scope starts nothing and returns 0 as the task id.
  EXPECT_EQ(ui::spawn_in(scope, [](Signal<int>) -> ui::Task<void> { co_return; }(steps)), 0u);
}

TEST(Eval, AwaitedFireAndForgetAndTheChannel) {
  ui::TestHost host;
  // Answers by script text. The last two scripts get an empty result, which does not end the
  // listener's channel.
  host.set_eval_responder([](const std::string& script) -> mq::Result<ui::Json> {
    if (script == "return 1 + 1;") return ui::Json(2);
    if (script == "throw 1;") return mq::make_error("Error: 1");
    return ui::Json();
  });
  auto log = ui::make_signal(std::vector<std::string>{});
  ui::spawn([](Signal<std::vector<std::string>> lines) -> ui::Task<void> {
    auto sum = co_await ui::eval_js("return 1 + 1;").result();
    lines.write()->push_back("sum " + sum->dump());
    auto bad = co_await ui::eval_js("throw 1;").result();
    lines.write()->push_back("error " + bad.error());
    ui::eval_js("document.title = 'x';");  // not awaited
    auto listener = ui::eval_js("window.addEventListener('keydown', e => send(e.key));");
    listener.send("hello");
    for (;;) {
      auto key = co_await listener.recv();
      // An empty key means the channel has ended. The type check must come before get, which asks
      // for a string.
      if (!key || !key->is_string()) break;
      lines.write()->push_back("key " + key->get<std::string>());
    }
    lines.write()->push_back("closed");
  }(log));
  host.settle();
  // Scripts are numbered in the order they were started, so 2 is the one whose handle was dropped
  // at once and 3 the one whose handle lives in the task's frame.
  ASSERT_EQ(host.scripts().size(), 4u);
  EXPECT_EQ(host.scripts()[2], "document.title = 'x';");
  EXPECT_FALSE(host.script_listened(2));
  EXPECT_TRUE(host.script_listened(3));
  EXPECT_EQ(host.sent_to_script(3), std::vector<ui::Json>{"hello"});
  host.page_send(3, "Escape");
  host.page_send(3, "a");
  // The 7 breaks the loop and the task runs to its end, which destroys the handle. That is why
  // "late" is not logged and script 3 is no longer listened to.
  host.page_send(3, 7);  // not a string: the task stops listening
  host.page_send(3, "late");
  EXPECT_EQ(log.peek(), (std::vector<std::string>{"sum 2", "error Error: 1", "key Escape", "key a", "closed"}));
  EXPECT_FALSE(host.script_listened(3));
}

// The script's own result arrives at once, yet recv goes on waiting: result and messages are
// separate. Closing the evals wakes it with an empty value.
TEST(Eval, ThePageGoingAwayEndsTheWait) {
  ui::TestHost host;
  host.set_eval_responder([](const std::string&) -> mq::Result<ui::Json> { return ui::Json(); });
  auto got = ui::make_signal(std::string("waiting"));
  ui::spawn([](Signal<std::string> out) -> ui::Task<void> {
    auto ev = ui::eval_js("return await recv();");
    auto v = co_await ev.recv();
    out.set(v ? "value" : "nothing");
  }(got));
  host.settle();
  EXPECT_EQ(got.peek(), "waiting");
  host.runtime().close_evals();
  host.settle();
  EXPECT_EQ(got.peek(), "nothing");
}

TEST(Assets, HandlerAnswersLaterAndOnlyWhileMounted) {
  ui::TestHost host;
  auto shown = ui::make_signal(true);
  // The components below are plain function pointers and cannot capture, so the signal reaches
  // them through the root context.
  ui::provide_root_context(host.runtime(), shown);
  host.mount(ui::component(+[]() -> Node {
    auto visible = ui::use_context<Signal<bool>>();
    if (!visible.read()) return ui::empty();
    return ui::component(+[]() -> Node {
      ui::use_asset_handler("files", [](const ui::AssetRequest& req, ui::AssetResponder respond) {
        // The handler returns before there is an answer. The request is only a reference, so the
        // task takes the uri as its own string, and it takes over the responder to call it later.
        ui::spawn([](std::string uri, ui::AssetResponder answer) -> ui::Task<void> {
          auto read = [uri] { return "body of " + uri; };
          auto body = co_await ui::run_blocking(std::move(read));
          ui::AssetResponse response;
          response.headers.emplace_back("Content-Type", "text/plain");
          response.body = body;
          answer(std::move(response));
        }(req.uri, std::move(respond)));
      });
      return ui::p().text("serving");
    });
  }));
  auto r = host.request("/files/a.txt?x=1");
  // The handler sets no status, so 200 is the default of a response. It gets the whole uri, with
  // the "files" prefix and the query.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "body of /files/a.txt?x=1");
  EXPECT_EQ(host.request("/other/a.txt").status, 404);
  shown.set(false);
  host.settle();
  EXPECT_EQ(host.request("/files/a.txt").status, 404);
}

// Runs without the test host, so the sleep takes real time and run_until drives the loop. The task
// writes the value before it sets done, so the value is ready once the predicate holds.
TEST(LoopExecutor, RunsTasksToTheirEnd) {
  ui::LoopExecutor loop;
  ui::Runtime rt(loop);
  bool done = false;
  int value = 0;
  rt.spawn([](bool* finished, int* out) -> ui::Task<void> {
    co_await ui::sleep(10ms);
    *out = co_await ui::run_blocking([] { return 9; });
    *finished = true;
  }(&done, &value), rt.root_scope());
  loop.run_until([&] { return done; });
  EXPECT_EQ(value, 9);
}

}  // namespace

namespace {

TEST(FileDialog, AnswersComeBackToTheTask) {
  ui::TestHost host;
  // An empty list stands for a cancelled dialog, so the task sees two paths from the first dialog
  // and none from the second.
  host.set_dialog_responder([](const ui::FileDialog& d) -> std::vector<std::string> {
    if (d.kind == ui::FileDialog::Kind::OpenFiles) return {"/a.png", "/b.jpg"};
    return {};  // cancelled
  });
  auto got = ui::make_signal(std::vector<std::string>{});
  ui::spawn([](ui::Signal<std::vector<std::string>> out) -> ui::Task<void> {
    ui::FileDialog images{ui::FileDialog::Kind::OpenFiles, "Add", "Images", {"png", "jpg"}, ""};
    ui::FileDialog folder{ui::FileDialog::Kind::OpenFolder, "Open existing project folder", "", {}, ""};
    auto many = co_await ui::file_dialog(images);
    auto none = co_await ui::file_dialog(folder);
    auto lines = many;
    lines.push_back(none.empty() ? "cancelled" : "picked");
    out.set(lines);
  }(got));
  host.settle();
  EXPECT_EQ(got.peek(), (std::vector<std::string>{"/a.png", "/b.jpg", "cancelled"}));
  ASSERT_EQ(host.dialogs().size(), 2u);
  EXPECT_EQ(host.dialogs()[1].title, "Open existing project folder");
}

}  // namespace
