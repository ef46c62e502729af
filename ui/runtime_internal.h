// The runtime's own records, shared by the runtime's source files (runtime.cpp:
// values and propagation; scope.cpp: scopes and tasks; page.cpp: the page's
// messages, scripts, dialogs and assets; pass.cpp: the render pass; render.cpp:
// components and the diff).
#pragma once

#include <exception>
#include <string_view>

#include "ui/runtime.h"

namespace ui {

struct Runtime::Slot {
  std::uint32_t gen = 0;
  bool live = false;
  std::unique_ptr<detail::SlotValueBase> value;
  std::vector<detail::ObserverRef> subscribers;
  ScopeId scope = 0;
  detail::ObserverRef memo;  // the memo that computes this value, if any
};

struct Runtime::Observer {
  enum class Kind : std::uint8_t { Component, Memo, Effect };
  std::uint32_t gen = 0;
  bool live = false;
  Kind kind = Kind::Effect;
  Mark state = Mark::Clean;  // Dirty: a source was written; Check: a memo it read may have changed
  bool computing = false;    // Memo: its function runs now
  bool queued = false;       // Effect
  std::vector<detail::SlotRef> sources;
  ScopeId scope = 0;      // the owner
  ScopeId run_scope = 0;  // Memo, Effect: the scope of the latest run
  const char* where = nullptr;  // the function that made it (for reports)
  detail::Instance* instance = nullptr;                                        // Component
  std::shared_ptr<std::function<bool(detail::SlotValueBase&)>> recompute;      // Memo
  detail::SlotRef memo_slot;                                                    // Memo
  std::shared_ptr<std::function<void()>> effect;                                // Effect
};

struct Runtime::Place {
  std::uint32_t parent_dom = 0;
  std::uint32_t anchor = 0;  // insert before this node; 0: append to parent_dom
};

// Sets what runs now (runtime, scope, component, observer, task) for the length of
// a block and restores the previous state afterwards.
class Runtime::Context {
 public:
  Context(Runtime* rt, ScopeId scope, detail::Instance* inst, detail::ObserverRef obs);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  Runtime* rt_;
  Runtime* saved_active_;
  ScopeId saved_scope_;
  detail::Instance* saved_instance_;
  detail::ObserverRef saved_observer_;
};

namespace detail {

struct Scope {
  ScopeId id = 0;
  ScopeId parent = 0;
  Instance* instance = nullptr;
  std::vector<ScopeId> children;  // scopes made with create_scope
  std::vector<SlotRef> slots;
  std::vector<ObserverRef> observers;
  std::vector<TaskId> tasks;
  std::vector<std::function<void()>> drops;
  std::vector<std::string> assets;
  std::unordered_map<std::type_index, std::shared_ptr<void>> contexts;
};

struct Instance {
  ScopeId scope = 0;
  MNode* node = nullptr;
  Instance* parent = nullptr;
  std::size_t depth = 0;
  std::shared_ptr<const ComponentBody> body;
  ObserverRef observer;
  std::vector<std::unique_ptr<HookBase>> hooks;
  std::size_t cursor = 0;
  std::uint64_t renders = 0;
  bool hooks_fixed = false;  // a render has completed: the number of hooks is known
  bool dirty = false;
  const char* where = nullptr;  // the component's function, from its first hook
};

// The mounted tree: what the page shows now. Elements, texts and placeholders
// have a node id in the page; fragments and components stand for their children.
struct MNode {
  Node::Kind kind = Node::Kind::Empty;
  Ns ns = Ns::Html;
  MNode* parent = nullptr;
  std::uint32_t dom = 0;
  std::string tag;
  std::string text;
  std::string key;
  std::vector<Attr> attrs;
  std::vector<Listener> listeners;
  std::vector<std::unique_ptr<MNode>> children;
  std::unique_ptr<Instance> instance;
};

// Reports an exception on stderr as "[ui] <what>: <text>" (runtime.cpp).
void report_error(std::string_view what, const std::exception_ptr& error);
// Sets the task that runs now on this thread (Runtime::resume).
void set_current_task(std::shared_ptr<TaskControl> task);
// "Counter" for "ui::Node {anonymous}::Counter(const CounterProps&)"; empty when
// nothing fits.
std::string short_function_name(const char* function_name);

// The first page node of a mounted subtree (every subtree has one).
std::uint32_t first_dom(const MNode* node);
// The page nodes directly under the subtree's parent element, in order.
void top_doms(const MNode* node, std::vector<std::uint32_t>& out);

}  // namespace detail
}  // namespace ui
