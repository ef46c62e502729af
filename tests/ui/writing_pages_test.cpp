// The example page of docs/writing_pages.md, compiled and exercised, so that the
// guide stays true. The part between the markers is the guide's code as it is.
#include <gtest/gtest.h>

#include <string>

#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;

// --- What the application would provide --------------------------------------------

struct StoreStatus {
  std::string app;
  std::string review;
};

// Blocking calls (they run on the pool). A missing store is an error value; a
// broken one throws, as a library might.
mq::Result<StoreStatus> read_store_status(const std::string& store) {
  if (store == "none") return mq::make_error("no account for this store");
  return StoreStatus{"Marquelind", store == "play" ? "in review" : "live"};
}

void probe_store(const std::string& store) {
  if (store == "apple") throw std::runtime_error("the key was refused");
}

// --- guide: begin ------------------------------------------------------------------

// Where work that outlives a page runs: the application provides it at the root.
struct JobScope {
  ui::ScopeId id;
};

struct StoreStatusProps {
  std::string store;  // "play" or "apple", chosen in the sidebar
  bool operator==(const StoreStatusProps&) const = default;  // equal props: no render
};

// Loads on the pool; the coroutine takes what it needs as parameters.
ui::Task<mq::Result<StoreStatus>> load_store_status(std::string store) {
  auto read = [store] { return read_store_status(store); };
  co_return co_await ui::run_blocking_result(std::move(read));
}

// Runs in the job scope, so it goes on when the user leaves the page; try_set
// reports to the page only while it is still there.
ui::Task<void> test_connection(std::string store, ui::Signal<std::string> note) {
  auto probe = [store] { probe_store(store); };
  mq::Status result = co_await ui::run_blocking_result(std::move(probe));
  note.try_set(result ? "The connection works." : "The connection failed: " + result.error());
}

ui::Node StoreStatusPage(const StoreStatusProps& p) {
  auto store = ui::use_reactive(p.store);  // a prop read in a hook goes through use_reactive
  auto status = ui::use_resource([store] { return load_store_status(store.read()); });
  auto note = ui::use_signal(std::string());
  auto jobs = ui::use_context<JobScope>();

  ui::Node body;
  if (status.error()) {
    body = ui::p().cls("error").text(*status.error());
  } else if (!status.value()) {
    body = ui::p().cls("muted").text("Loading…");
  } else {
    body = ui::p().cls(status.pending() ? "status muted" : "status")
               .text(status.value()->app + ": " + status.value()->review);
  }
  return ui::section().cls("card store-status").child(
      ui::h2().text(p.store == "play" ? "Google Play" : "App Store"),
      std::move(body),
      ui::form()
          .on("submit", [=](const ui::Event&) {
                note.set("Testing…");
                ui::spawn_in(jobs.id, test_connection(store.peek(), note));
              },
              {.prevent_default = true})  // the page does not load again
          .child(ui::button().cls("btn").attr("type", "submit").text("Test connection"),
                 ui::button().cls("btn").attr("type", "button")
                     .on_click([status] { status.reload(); }, {.stop_propagation = true})
                     .text("Refresh")),
      ui::p().cls("note").text(note.read()));
}

// --- guide: end ----------------------------------------------------------------------

struct ShellProps {
  ui::Signal<std::string>* store;
  ui::Signal<bool>* shown;
};

ui::Node Shell(const ShellProps& p) {
  auto store = ui::use_signal(std::string("play"));
  auto shown = ui::use_signal(true);
  *p.store = store;
  *p.shown = shown;
  if (!shown.read()) return ui::p().text("another page");
  return ui::component(StoreStatusPage, StoreStatusProps{store.read()});
}

TEST(WritingPages, TheGuidesExampleLoadsSwitchesTestsAndOutlivesNothing) {
  ui::TestHost host;
  ui::provide_root_context(host.runtime(), JobScope{host.runtime().create_scope(host.runtime().root_scope())});
  ui::Signal<std::string> store;
  ui::Signal<bool> shown;
  host.mount(ui::component(Shell, ShellProps{&store, &shown}));
  EXPECT_EQ(host.find("p.status")->text(), "Marquelind: in review");

  store.set("apple");  // the prop changes: the resource loads for it
  host.settle();
  EXPECT_EQ(host.find("h2")->text(), "App Store");
  EXPECT_EQ(host.find("p.status")->text(), "Marquelind: live");

  ASSERT_TRUE(host.submit("form"));
  EXPECT_TRUE(host.default_prevented());
  EXPECT_EQ(host.find("p.note")->text(), "The connection failed: the key was refused");

  ASSERT_TRUE(host.click("button[type=button]"));  // Refresh, without submitting the form
  EXPECT_EQ(host.find("p.status")->text(), "Marquelind: live");

  store.set("none");
  host.settle();
  EXPECT_EQ(host.find("p.error")->text(), "no account for this store");

  // A test that ends after the user left: the job scope still runs it; the page's
  // note is gone by then, and try_set does nothing.
  store.set("play");
  host.settle();
  ASSERT_TRUE(host.runtime().dispatch_event(host.find("form")->id(), ui::Event{"submit", {}, {}}));
  shown.set(false);
  host.settle();
  EXPECT_EQ(host.html(), "<p>another page</p>");
  EXPECT_EQ(host.runtime().live_tasks(), 0u);
}

}  // namespace
