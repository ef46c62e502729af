// The runtime of the UI layer: one per UI thread. It owns the reactive values
// (signals, memos, effects), the component tree and its scopes, the tasks those
// scopes own, the script evaluations in the page, and the render pass that turns
// changes into one patch per turn of the loop.
//
// Everything here runs on the UI thread (builds without NDEBUG check it on every
// access to a signal or memo). Work for other threads goes through run_blocking
// (ui/async.h), which brings its result back to this thread.
//
// Propagation is glitch-free: a write marks what depends on it (directly: dirty;
// through memos: to be checked) and schedules a render pass; a memo computes
// again when it is read, once per change of what it read, so that nothing ever
// sees a memo older than the signals beside it. Every write notifies, also with
// an equal value; a memo notifies only when its value differs (operator==).
//
// Each run of an effect or a memo has a scope of its own, a child of the scope
// that made it: the tasks it spawned, the signals it made and its on_cleanup
// callbacks end before the next run and when the owner ends.
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/core/result.h"
#include "ui/dialog.h"
#include "ui/executor.h"
#include "ui/node.h"
#include "ui/patch.h"
#include "ui/task.h"

namespace ui {

using ScopeId = std::uint64_t;
using TaskId = std::uint64_t;
using Json = nlohmann::json;

class Runtime;

// Where the rendering goes: the window's page, or the in-memory DOM of a test.
class Host {
 public:
  virtual ~Host() = default;
  // One render pass's operations, in order.
  virtual void apply(const Patch& patch) = 0;
  // Runs `script` in the page as the body of an async function in which
  // `send(value)` hands a value to the awaiting task and `await recv()` takes the
  // next value the task sent. Its completion comes back as eval_finished().
  virtual void eval(std::uint64_t id, const std::string& script) = 0;
  // A value for the script's recv(), as JSON text.
  virtual void send_to_eval(std::uint64_t id, const std::string& json_value) = 0;
  // The task no longer listens to this evaluation.
  virtual void drop_eval(std::uint64_t id) = 0;
  // Shows a file dialog; its answer comes back as dialog_finished(). A host
  // without dialogs answers "cancelled".
  virtual void show_dialog(std::uint64_t id, const FileDialog& request);
  // Puts `text` on the system clipboard; the answer comes back as
  // dialog_finished() with one entry when the clipboard holds the text, none when
  // the write failed. A host without a clipboard answers "failed".
  virtual void write_clipboard(std::uint64_t id, const std::string& text);
};

// A request of the page for a URL under "/<name>/" that a component serves.
struct AssetRequest {
  std::string uri;  // path and query as the page asked for them
};

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Called once, on the UI thread, possibly long after the handler returned.
using AssetResponder = std::function<void(AssetResponse)>;
using AssetHandler = std::function<void(const AssetRequest&, AssetResponder)>;

namespace detail {

struct SlotRef {
  std::uint32_t index = 0;
  std::uint32_t gen = 0;  // 0: no slot
  friend bool operator==(SlotRef a, SlotRef b) { return a.index == b.index && a.gen == b.gen; }
};

struct ObserverRef {
  std::uint32_t index = 0;
  std::uint32_t gen = 0;
  explicit operator bool() const { return gen != 0; }
  friend bool operator==(ObserverRef a, ObserverRef b) { return a.index == b.index && a.gen == b.gen; }
};

struct SlotValueBase {
  virtual ~SlotValueBase() = default;
};

template <typename T>
struct SlotValue final : SlotValueBase {
  template <typename... Args>
  explicit SlotValue(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

struct HookBase {
  virtual ~HookBase() = default;
  // The hook and the call site that made it, so that a later render calling
  // another hook there is told which two lines disagree.
  const char* name = "";
  std::source_location made_at;
};

template <typename T>
struct HookValue final : HookBase {
  explicit HookValue(T v) : value(std::move(v)) {}
  T value;
};

struct TaskControl {
  TaskId id = 0;
  Runtime* runtime = nullptr;
  ScopeId scope = 0;
  Task<void> task;
  bool alive = true;
  bool running = false;
  bool destroy_pending = false;
};

// Hands completions of other threads back to the UI thread; outlives the runtime
// so that a late completion finds nothing instead of a dead executor.
struct Mailbox {
  std::mutex mutex;
  Executor* executor = nullptr;
  void begin();
  void post(Job job);
};

// The task now running on this thread (for awaitables), or null.
const std::shared_ptr<TaskControl>& current_task();
// Resumes `h`, a frame of the task, unless the task has ended meanwhile.
void resume_task(const std::shared_ptr<TaskControl>& task, std::coroutine_handle<> h);

[[noreturn]] void fail(std::string_view what);

struct MNode;
struct Instance;
struct Scope;

struct EvalWaiter {
  std::shared_ptr<TaskControl> task;
  std::coroutine_handle<> handle;
};

struct EvalState {
  std::optional<mq::Result<Json>> result;
  std::deque<Json> inbox;
  bool closed = false;  // the script failed or the page went away: recv() gives nothing
  std::vector<EvalWaiter> result_waiters;  // every task awaiting result() wakes
  std::deque<EvalWaiter> recv_waiters;     // each value wakes the first; the end wakes all
};

}  // namespace detail

class Runtime {
 public:
  explicit Runtime(Executor& executor, Host* host = nullptr);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime whose code runs now on this thread, else the most recently
  // created one that is still alive (runtimes need not end in reverse order).
  static Runtime* current();

  Executor& executor() { return executor_; }
  Host* host() const { return host_; }
  void set_host(Host* host) { host_ = host; }

  // Shows `root` at the page's mount point (node id 0); the first render happens
  // in the next render pass.
  void mount(Node root);
  // Removes everything mounted, ending every component's scope and tasks.
  void unmount();
  // The page lost its DOM (it was loaded again): creates everything mounted anew,
  // with the same node ids, in one patch. Components keep their state.
  void rebuild_page();

  // --- From the page ------------------------------------------------------
  // An event on a node that listens for it; false when that node is gone.
  bool dispatch_event(std::uint32_t node, const Event& event);
  // A message of the bridge script: {"t":"event"|"result"|"send", ...}.
  void handle_page_message(std::string_view json_text);
  // The end of a script evaluation: its value, or the error text.
  void eval_finished(std::uint64_t id, mq::Result<Json> result);
  // A value the script sent with send(value).
  void eval_sent(std::uint64_t id, Json value);
  // The page went away: every open evaluation ends, its waiters get nothing.
  void close_evals();
  // A request for "/<name>/…": the handler registered under that name answers;
  // false when none is registered (the host answers 404).
  bool handle_asset_request(const AssetRequest& request, AssetResponder responder);

  // --- Scopes and tasks -----------------------------------------------------
  ScopeId root_scope() const { return root_scope_; }
  // The scope whose code runs now: the rendering or handling component, the
  // running task's scope, else the root scope.
  ScopeId current_scope() const { return current_scope_; }
  // A scope not tied to a component; it ends with its parent or drop_scope().
  ScopeId create_scope(ScopeId parent);
  void drop_scope(ScopeId scope);
  bool scope_alive(ScopeId scope) const;
  // Starts `task` in a later turn; it lives until it returns or its scope ends.
  // Spawning into a scope that has ended destroys the task at once.
  TaskId spawn(Task<void> task, ScopeId scope);
  bool task_alive(TaskId id) const;
  std::size_t live_tasks() const;
  // Runs `job` on the UI thread in a later turn, unless this runtime has ended by then.
  void post_while_alive(Job job);
  // Renders the component that owns `scope` again in the next pass (its "Try again").
  void invalidate(ScopeId scope);

  // --- Evaluations ------------------------------------------------------------
  std::uint64_t start_eval(const std::string& script);
  void end_eval(std::uint64_t id);
  detail::EvalState* eval_state(std::uint64_t id);
  void send_to_eval(std::uint64_t id, const Json& value);

  // --- File dialogs ------------------------------------------------------------
  // Asks the host for a dialog; `h` of `task` resumes when it is answered.
  std::uint64_t start_dialog(const FileDialog& request, std::shared_ptr<detail::TaskControl> task,
                             std::coroutine_handle<> h);
  void dialog_finished(std::uint64_t id, std::vector<std::string> paths);
  std::vector<std::string> take_dialog_result(std::uint64_t id);
  // Asks the host to write the clipboard; answered like a dialog (one entry: written).
  std::uint64_t start_clipboard_write(const std::string& text, std::shared_ptr<detail::TaskControl> task,
                                      std::coroutine_handle<> h);
  // A request to the host answered through dialog_finished(): `ask` sends it with
  // its id (answered "nothing" at once when there is no host).
  std::uint64_t start_host_request(std::shared_ptr<detail::TaskControl> task, std::coroutine_handle<> h,
                                   const std::function<void(Host&, std::uint64_t)>& ask);

  // --- Figures for tests and benchmarks ----------------------------------------
  std::uint64_t passes() const { return passes_; }
  std::uint64_t renders() const { return renders_; }
  // A loop that never settled (a render or an effect that writes what it read)
  // was stopped since the last call: its report, once. The headless host turns it
  // into an error of settle().
  std::optional<std::string> take_loop_report();

  // --- Used by the templates of signal.h and hooks.h ----------------------------
  detail::SlotRef slot_create(std::unique_ptr<detail::SlotValueBase> value, ScopeId scope);
  detail::SlotValueBase* slot_value(detail::SlotRef slot) const;  // fails loudly when dropped
  bool slot_alive(detail::SlotRef slot) const;
  void track(detail::SlotRef slot);
  void notify(detail::SlotRef slot);
  // notify() for a guard's destructor: what fails is reported, never thrown.
  void notify_nothrow(detail::SlotRef slot) noexcept;
  // A memo: `recompute` stores a new value into the slot's value and says whether it
  // differs from the old one; it runs once now, and an exception of that first run
  // is thrown from here (nothing is kept). Later runs that throw keep the old value.
  detail::SlotRef memo_create(std::unique_ptr<detail::SlotValueBase> value,
                              std::function<bool(detail::SlotValueBase&)> recompute, ScopeId scope,
                              const char* where = nullptr);
  // Computes the memo of `slot` again if what it read has changed since.
  void memo_refresh(detail::SlotRef slot);
  void effect_create(std::function<void()> fn, ScopeId scope, const char* where = nullptr);
  // The current component's next hook, or null when it has none yet (a new hook:
  // the caller makes it and hands it to hook_keep). Throws std::logic_error when
  // the component has more hooks than in its first complete render, or when the
  // hook at this place was made at another call site. `where` is the call site.
  detail::HookBase* hook_at(const char* hook_name, const std::source_location& where);
  void hook_keep(std::unique_ptr<detail::HookBase> hook);
  // Whether a component is rendering now (hooks are called there, and only there).
  bool in_render() const { return current_instance_ != nullptr; }
  void add_drop(ScopeId scope, std::function<void()> fn);
  // Fails when called off the thread that made the runtime (builds without NDEBUG).
  void check_thread() const;
  void provide_context(ScopeId scope, std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find_context(ScopeId scope, std::type_index type) const;
  void register_asset_handler(ScopeId scope, std::string name, AssetHandler handler);
  std::shared_ptr<detail::Mailbox> mailbox() const { return mailbox_; }
  void resume(const std::shared_ptr<detail::TaskControl>& task, std::coroutine_handle<> h);

 private:
  struct Slot;
  struct Observer;
  struct Place;
  class Context;

  // Render pass (pass.cpp)
  void schedule_pass();
  void run_pass();
  void render_dirty();
  void stop_loop(const std::string& what);
  void run_effect(detail::ObserverRef ref);
  void mark_dirty(detail::Instance* inst);
  // Resolves a component marked "to check": true when it must render again.
  bool needs_render(detail::Instance* inst);

  // Observers and propagation
  enum class Mark : std::uint8_t { Clean, Check, Dirty };
  detail::ObserverRef observer_create();
  Observer* observer(detail::ObserverRef ref);
  void clear_sources(detail::ObserverRef ref);
  void observer_free(detail::ObserverRef ref);
  void slot_free(detail::SlotRef ref);
  void mark(detail::ObserverRef ref, Mark level);
  void resolve(detail::ObserverRef ref);
  void refresh_memo(detail::ObserverRef ref);
  bool run_memo(detail::ObserverRef ref, bool first);
  ScopeId renew_run_scope(detail::ObserverRef ref);
  std::string observer_name(detail::ObserverRef ref);
  std::string instance_name(const detail::Instance* inst) const;

  // Scopes
  detail::Scope* scope(ScopeId id) const;
  ScopeId scope_create(ScopeId parent, detail::Instance* inst);
  void scope_drop(ScopeId id);
  void task_destroy(const std::shared_ptr<detail::TaskControl>& task);

  // Rendering (render.cpp)
  Node render_instance(detail::Instance* inst);
  Node error_card(const std::string& what, ScopeId scope);
  void rerender(detail::Instance* inst);
  std::unique_ptr<detail::MNode> create(Node&& node, detail::MNode* parent, detail::Instance* owner, Ns ns);
  void diff(std::unique_ptr<detail::MNode>& slot, Node&& next, const Place& place, detail::Instance* owner);
  void diff_children(detail::MNode* parent, std::vector<Node>&& next, const Place& place,
                     detail::Instance* owner);
  void diff_keyed(detail::MNode* parent, std::vector<Node>&& next, const Place& place, detail::Instance* owner);
  void replace(std::unique_ptr<detail::MNode>& slot, Node&& next, detail::Instance* owner);
  void insert(const detail::MNode* node, const Place& place);
  void remove(std::unique_ptr<detail::MNode> node);
  void unmount_tree(detail::MNode* node);
  void recreate(const detail::MNode* node);
  void push_op(PatchOp op) { patch_.push_back(std::move(op)); }
  std::uint32_t new_dom_id() { return next_dom_++; }

  Executor& executor_;
  Host* host_;
  std::thread::id thread_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<detail::Mailbox> mailbox_;

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::vector<Observer> observers_;
  std::vector<std::uint32_t> free_observers_;
  detail::ObserverRef current_observer_;

  std::unordered_map<ScopeId, std::unique_ptr<detail::Scope>> scopes_;
  ScopeId next_scope_ = 1;
  ScopeId root_scope_ = 0;
  ScopeId current_scope_ = 0;
  detail::Instance* current_instance_ = nullptr;
  TaskId next_task_ = 1;
  std::unordered_map<TaskId, std::shared_ptr<detail::TaskControl>> tasks_;

  std::unique_ptr<detail::MNode> root_;  // the mount point, node id 0
  std::optional<Node> pending_root_;
  std::unordered_map<std::uint32_t, detail::MNode*> elements_;
  std::uint32_t next_dom_ = 1;
  Patch patch_;
  std::vector<ScopeId> dirty_;
  std::vector<detail::ObserverRef> pending_effects_;
  bool pass_scheduled_ = false;
  bool in_pass_ = false;
  bool in_pass_phase_ = false;  // rendering or running the pass's effects
  bool chained_ = false;        // the next pass was asked for by this one
  int chain_ = 0;               // passes in a row that the previous one asked for
  std::optional<std::string> loop_report_;

  std::unordered_map<std::uint64_t, detail::EvalState> evals_;
  struct DialogState {
    detail::EvalWaiter waiter;
    std::optional<std::vector<std::string>> paths;
  };
  std::unordered_map<std::uint64_t, DialogState> dialogs_;
  std::uint64_t next_dialog_ = 1;
  std::uint64_t next_eval_ = 1;
  std::map<std::string, std::pair<ScopeId, AssetHandler>, std::less<>> assets_;

  std::uint64_t passes_ = 0;
  std::uint64_t renders_ = 0;
};

}  // namespace ui
