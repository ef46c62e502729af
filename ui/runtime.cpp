#include "ui/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ui/runtime_internal.h"

namespace ui {
namespace {

thread_local Runtime* t_runtime = nullptr;
thread_local std::shared_ptr<detail::TaskControl> t_task;

void report(std::string_view what, const std::exception_ptr& error) {
  std::string text = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "[ui] %.*s: %s\n", static_cast<int>(what.size()), what.data(), text.c_str());
}

}  // namespace

namespace detail {

void fail(std::string_view what) {
  std::fprintf(stderr, "ui: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

const std::shared_ptr<TaskControl>& current_task() { return t_task; }

void resume_task(const std::shared_ptr<TaskControl>& task, std::coroutine_handle<> h) {
  if (!task || !task->alive) return;
  task->runtime->resume(task, h);
}

void Mailbox::begin() {
  std::lock_guard lock(mutex);
  if (executor) executor->outside_work_begins();
}

void Mailbox::post(Job job) {
  std::lock_guard lock(mutex);
  if (!executor) return;
  executor->post(std::move(job));
  executor->outside_work_ends();
}

}  // namespace detail

// --- Context -------------------------------------------------------------------

Runtime::Context::Context(Runtime* rt, ScopeId scope, detail::Instance* inst, detail::ObserverRef obs)
    : rt_(rt),
      saved_runtime_(t_runtime),
      saved_scope_(rt->current_scope_),
      saved_instance_(rt->current_instance_),
      saved_observer_(rt->current_observer_) {
  t_runtime = rt;
  rt->current_scope_ = scope;
  rt->current_instance_ = inst;
  rt->current_observer_ = obs;
}

Runtime::Context::~Context() {
  rt_->current_scope_ = saved_scope_;
  rt_->current_instance_ = saved_instance_;
  rt_->current_observer_ = saved_observer_;
  t_runtime = saved_runtime_;
}

// --- Life ----------------------------------------------------------------------

Runtime::Runtime(Executor& executor, Host* host)
    : executor_(executor),
      host_(host),
      previous_(t_runtime),
      alive_(std::make_shared<bool>(true)),
      mailbox_(std::make_shared<detail::Mailbox>()) {
  mailbox_->executor = &executor_;
  t_runtime = this;
  slots_.emplace_back();      // index 0 is never used
  observers_.emplace_back();  // likewise
  root_scope_ = scope_create(0, nullptr);
  current_scope_ = root_scope_;
  root_ = std::make_unique<detail::MNode>();
  root_->kind = Node::Kind::Element;
  root_->dom = 0;
}

Runtime::~Runtime() {
  host_ = nullptr;
  {
    Context ctx(this, root_scope_, nullptr, {});
    unmount();
    scope_drop(root_scope_);
  }
  *alive_ = false;
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->executor = nullptr;
  }
  if (t_runtime == this) t_runtime = previous_;
}

Runtime* Runtime::current() { return t_runtime; }

// --- Slots and observers -----------------------------------------------------------

detail::SlotRef Runtime::slot_create(std::unique_ptr<detail::SlotValueBase> value, ScopeId scope_id) {
  std::uint32_t index;
  if (!free_slots_.empty()) {
    index = free_slots_.back();
    free_slots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  s.gen = s.gen + 1 == 0 ? 1 : s.gen + 1;
  s.live = true;
  s.value = std::move(value);
  s.subscribers.clear();
  detail::Scope* sc = scope(scope_id);
  if (!sc) sc = scope(root_scope_);
  s.scope = sc->id;
  detail::SlotRef ref{index, s.gen};
  sc->slots.push_back(ref);
  return ref;
}

bool Runtime::slot_alive(detail::SlotRef ref) const {
  return ref.gen != 0 && ref.index < slots_.size() && slots_[ref.index].live && slots_[ref.index].gen == ref.gen;
}

detail::SlotValueBase* Runtime::slot_value(detail::SlotRef ref) const {
  if (!slot_alive(ref)) detail::fail("a signal was used after its scope ended");
  return slots_[ref.index].value.get();
}

void Runtime::track(detail::SlotRef ref) {
  if (!current_observer_) return;
  Observer* obs = observer(current_observer_);
  if (!obs || !slot_alive(ref)) return;
  for (const auto& s : obs->sources) {
    if (s == ref) return;
  }
  obs->sources.push_back(ref);
  slots_[ref.index].subscribers.push_back(current_observer_);
}

void Runtime::notify(detail::SlotRef ref) {
  if (!slot_alive(ref)) return;
  std::vector<detail::ObserverRef> subs = slots_[ref.index].subscribers;
  for (auto sub : subs) {
    Observer* obs = observer(sub);
    if (!obs) continue;
    switch (obs->kind) {
      case Observer::Kind::Component:
        mark_dirty(obs->instance);
        break;
      case Observer::Kind::Effect:
        if (!obs->queued) {
          obs->queued = true;
          pending_effects_.push_back(sub);
          schedule_pass();
        }
        break;
      case Observer::Kind::Memo: {
        detail::SlotRef memo_slot = obs->memo_slot;
        if (!slot_alive(memo_slot)) break;
        clear_sources(sub);
        bool changed;
        {
          Context ctx(this, obs->scope, nullptr, sub);
          auto recompute = obs->recompute;  // the observer table may grow while it runs
          changed = recompute(*slots_[memo_slot.index].value);
        }
        if (changed) notify(memo_slot);
        break;
      }
    }
  }
}

detail::ObserverRef Runtime::observer_create() {
  std::uint32_t index;
  if (!free_observers_.empty()) {
    index = free_observers_.back();
    free_observers_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(observers_.size());
    observers_.emplace_back();
  }
  Observer& o = observers_[index];
  std::uint32_t gen = o.gen + 1 == 0 ? 1 : o.gen + 1;
  o = Observer{};
  o.gen = gen;
  o.live = true;
  return {index, gen};
}

Runtime::Observer* Runtime::observer(detail::ObserverRef ref) {
  if (ref.gen == 0 || ref.index >= observers_.size()) return nullptr;
  Observer& o = observers_[ref.index];
  if (!o.live || o.gen != ref.gen) return nullptr;
  return &o;
}

void Runtime::clear_sources(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs) return;
  for (auto src : obs->sources) {
    if (!slot_alive(src)) continue;
    auto& subs = slots_[src.index].subscribers;
    subs.erase(std::remove(subs.begin(), subs.end(), ref), subs.end());
  }
  obs->sources.clear();
}

void Runtime::observer_free(detail::ObserverRef ref) {
  clear_sources(ref);
  Observer* obs = observer(ref);
  if (!obs) return;
  std::uint32_t gen = obs->gen;
  *obs = Observer{};
  obs->gen = gen;
  free_observers_.push_back(ref.index);
}

void Runtime::slot_free(detail::SlotRef ref) {
  if (!slot_alive(ref)) return;
  Slot& s = slots_[ref.index];
  for (auto sub : s.subscribers) {
    if (Observer* obs = observer(sub)) {
      obs->sources.erase(std::remove(obs->sources.begin(), obs->sources.end(), ref), obs->sources.end());
    }
  }
  s.live = false;
  s.subscribers.clear();
  auto value = std::move(s.value);  // its destructor may touch the runtime
  free_slots_.push_back(ref.index);
  value.reset();
}

detail::SlotRef Runtime::memo_create(std::unique_ptr<detail::SlotValueBase> value,
                                     std::function<bool(detail::SlotValueBase&)> recompute, ScopeId scope_id) {
  detail::SlotRef slot = slot_create(std::move(value), scope_id);
  detail::ObserverRef ref = observer_create();
  {
    Observer& o = observers_[ref.index];
    o.kind = Observer::Kind::Memo;
    o.recompute = std::move(recompute);
    o.memo_slot = slot;
    o.scope = slots_[slot.index].scope;
  }
  scope(slots_[slot.index].scope)->observers.push_back(ref);
  {
    Context ctx(this, observers_[ref.index].scope, nullptr, ref);
    auto fn = observers_[ref.index].recompute;
    fn(*slots_[slot.index].value);
  }
  return slot;
}

void Runtime::effect_create(std::function<void()> fn, ScopeId scope_id) {
  detail::Scope* sc = scope(scope_id);
  if (!sc) return;
  detail::ObserverRef ref = observer_create();
  Observer& o = observers_[ref.index];
  o.kind = Observer::Kind::Effect;
  o.effect = std::move(fn);
  o.scope = scope_id;
  o.queued = true;
  sc->observers.push_back(ref);
  pending_effects_.push_back(ref);
  schedule_pass();
}

void Runtime::run_effect(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs || !obs->queued) return;
  obs->queued = false;
  clear_sources(ref);
  auto fn = obs->effect;
  Context ctx(this, obs->scope, nullptr, ref);
  try {
    fn();
  } catch (...) {
    report("an effect failed", std::current_exception());
  }
}

// --- Hooks and contexts ---------------------------------------------------------------

std::unique_ptr<detail::HookBase>& Runtime::next_hook(const char* hook_name, bool& fresh) {
  detail::Instance* inst = current_instance_;
  if (!inst) detail::fail(std::string(hook_name) + " was called outside a component's render");
  std::size_t i = inst->cursor++;
  fresh = i == inst->hooks.size();
  if (fresh && inst->renders > 1) {
    detail::fail(std::string(hook_name) + ": a component called more hooks than in its first render");
  }
  if (fresh) inst->hooks.emplace_back();
  return inst->hooks[i];
}

void Runtime::add_drop(ScopeId scope_id, std::function<void()> fn) {
  if (detail::Scope* sc = scope(scope_id)) sc->drops.push_back(std::move(fn));
}

void Runtime::provide_context(ScopeId scope_id, std::type_index type, std::shared_ptr<void> value) {
  if (detail::Scope* sc = scope(scope_id)) sc->contexts[type] = std::move(value);
}

std::shared_ptr<void> Runtime::find_context(ScopeId scope_id, std::type_index type) const {
  for (detail::Scope* sc = scope(scope_id); sc; sc = sc->parent ? scope(sc->parent) : nullptr) {
    auto it = sc->contexts.find(type);
    if (it != sc->contexts.end()) return it->second;
  }
  return nullptr;
}

void Runtime::register_asset_handler(ScopeId scope_id, std::string name, AssetHandler handler) {
  detail::Scope* sc = scope(scope_id);
  if (!sc) return;
  sc->assets.push_back(name);
  assets_[std::move(name)] = {scope_id, std::move(handler)};
}

bool Runtime::handle_asset_request(const AssetRequest& request, AssetResponder responder) {
  std::string_view path = request.uri;
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  if (path.empty() || path[0] != '/') return false;
  std::string_view name = path.substr(1);
  if (auto slash = name.find('/'); slash != std::string_view::npos) name = name.substr(0, slash);
  auto it = assets_.find(name);
  if (it == assets_.end()) return false;
  auto [scope_id, handler] = it->second;
  Context ctx(this, scope_id, nullptr, {});
  try {
    handler(request, std::move(responder));
  } catch (...) {
    report("an asset handler failed", std::current_exception());
  }
  return true;
}

// --- Scopes -----------------------------------------------------------------------

detail::Scope* Runtime::scope(ScopeId id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : it->second.get();
}

ScopeId Runtime::scope_create(ScopeId parent, detail::Instance* inst) {
  auto sc = std::make_unique<detail::Scope>();
  sc->id = next_scope_++;
  sc->parent = parent;
  sc->instance = inst;
  ScopeId id = sc->id;
  scopes_.emplace(id, std::move(sc));
  return id;
}

ScopeId Runtime::create_scope(ScopeId parent) {
  if (!scope(parent)) parent = root_scope_;
  ScopeId id = scope_create(parent, nullptr);
  scope(parent)->children.push_back(id);
  return id;
}

void Runtime::drop_scope(ScopeId id) {
  detail::Scope* sc = scope(id);
  if (!sc || sc->instance || id == root_scope_) return;  // components end by unmounting
  scope_drop(id);
}

bool Runtime::scope_alive(ScopeId id) const { return scope(id) != nullptr; }

void Runtime::scope_drop(ScopeId id) {
  detail::Scope* sc = scope(id);
  if (!sc) return;
  while (!sc->children.empty()) {
    ScopeId child = sc->children.back();
    sc->children.pop_back();
    scope_drop(child);
    sc = scope(id);
  }
  {
    Context ctx(this, id, nullptr, {});
    auto drops = std::move(sc->drops);
    for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        report("a drop callback failed", std::current_exception());
      }
    }
  }
  sc = scope(id);
  auto tasks = std::move(sc->tasks);
  for (TaskId t : tasks) {
    auto it = tasks_.find(t);
    if (it != tasks_.end()) task_destroy(it->second);
  }
  sc = scope(id);
  for (const auto& name : sc->assets) {
    auto it = assets_.find(name);
    if (it != assets_.end() && it->second.first == id) assets_.erase(it);
  }
  for (auto ref : sc->observers) observer_free(ref);
  for (auto ref : sc->slots) slot_free(ref);
  sc->contexts.clear();
  if (detail::Scope* parent = scope(sc->parent)) {
    auto& kids = parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), id), kids.end());
  }
  scopes_.erase(id);
}

// --- Tasks -------------------------------------------------------------------------

TaskId Runtime::spawn(Task<void> task, ScopeId scope_id) {
  detail::Scope* sc = scope(scope_id);
  if (!sc || !task.handle()) return 0;  // the task is destroyed here
  auto ctl = std::make_shared<detail::TaskControl>();
  ctl->id = next_task_++;
  ctl->runtime = this;
  ctl->scope = scope_id;
  ctl->task = std::move(task);
  sc->tasks.push_back(ctl->id);
  tasks_.emplace(ctl->id, ctl);
  executor_.post([ctl] { detail::resume_task(ctl, ctl->task.handle()); });
  return ctl->id;
}

bool Runtime::task_alive(TaskId id) const { return tasks_.count(id) != 0; }

std::size_t Runtime::live_tasks() const { return tasks_.size(); }

void Runtime::resume(const std::shared_ptr<detail::TaskControl>& task, std::coroutine_handle<> h) {
  if (!task->alive) return;
  auto saved_task = t_task;
  t_task = task;
  {
    Context ctx(this, task->scope, nullptr, {});
    task->running = true;
    h.resume();
    task->running = false;
  }
  t_task = saved_task;
  if (task->destroy_pending) {
    task->destroy_pending = false;
    task->task = Task<void>();
    return;
  }
  auto root = task->task.handle();
  if (root && root.done()) {
    if (root.promise().error) report("a task failed", root.promise().error);
    task->alive = false;
    if (detail::Scope* sc = scope(task->scope)) {
      sc->tasks.erase(std::remove(sc->tasks.begin(), sc->tasks.end(), task->id), sc->tasks.end());
    }
    tasks_.erase(task->id);
    task->task = Task<void>();
  }
}

void Runtime::task_destroy(const std::shared_ptr<detail::TaskControl>& task) {
  auto keep = task;
  keep->alive = false;
  tasks_.erase(keep->id);
  if (keep->running) {
    keep->destroy_pending = true;  // the frame is destroyed once it suspends
  } else {
    keep->task = Task<void>();
  }
}

// --- Evaluations ----------------------------------------------------------------------

std::uint64_t Runtime::start_eval(const std::string& script) {
  std::uint64_t id = next_eval_++;
  auto& state = evals_[id];
  if (!host_) {
    state.result = mq::make_error("no page to run the script in");
    state.closed = true;
    return id;
  }
  host_->eval(id, script);
  return id;
}

void Runtime::end_eval(std::uint64_t id) {
  if (evals_.erase(id) && host_) host_->drop_eval(id);
}

detail::EvalState* Runtime::eval_state(std::uint64_t id) {
  auto it = evals_.find(id);
  return it == evals_.end() ? nullptr : &it->second;
}

void Runtime::send_to_eval(std::uint64_t id, const Json& value) {
  if (!host_ || !eval_state(id)) return;
  host_->send_to_eval(id, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Runtime::eval_finished(std::uint64_t id, mq::Result<Json> result) {
  detail::EvalState* state = eval_state(id);
  if (!state || state->result) return;
  bool failed = !result.ok();
  state->result = std::move(result);
  detail::EvalWaiter recv_waiter;
  if (failed) {
    state->closed = true;
    recv_waiter = std::exchange(state->recv_waiter, {});
  }
  auto waiter = std::exchange(state->result_waiter, {});
  // `state` may be gone once a waiter runs.
  if (waiter.task) detail::resume_task(waiter.task, waiter.handle);
  if (recv_waiter.task) detail::resume_task(recv_waiter.task, recv_waiter.handle);
}

void Runtime::eval_sent(std::uint64_t id, Json value) {
  detail::EvalState* state = eval_state(id);
  if (!state || state->closed) return;
  state->inbox.push_back(std::move(value));
  auto waiter = std::exchange(state->recv_waiter, {});
  if (waiter.task) detail::resume_task(waiter.task, waiter.handle);
}

void Runtime::close_evals() {
  std::vector<std::uint64_t> ids;
  for (auto& [id, state] : evals_) ids.push_back(id);
  for (auto id : ids) {
    detail::EvalState* state = eval_state(id);
    if (!state) continue;
    state->closed = true;
    if (!state->result) state->result = mq::make_error("the page went away");
    auto a = std::exchange(state->result_waiter, {});
    auto b = std::exchange(state->recv_waiter, {});
    if (a.task) detail::resume_task(a.task, a.handle);
    if (b.task) detail::resume_task(b.task, b.handle);
  }
}

void Runtime::handle_page_message(std::string_view json_text) {
  Json msg = Json::parse(json_text, nullptr, false);
  if (!msg.is_object()) return;
  auto text_of = [&](const char* key) -> std::string {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string type = text_of("t");
  auto id_it = msg.find("id");
  if (id_it == msg.end() || !id_it->is_number_unsigned()) return;
  std::uint64_t id = id_it->get<std::uint64_t>();
  Json value = msg.contains("v") ? msg["v"] : Json();
  if (type == "event") {
    Event e{text_of("name"), text_of("value"), text_of("key")};
    dispatch_event(static_cast<std::uint32_t>(id), e);
  } else if (type == "result") {
    bool ok = msg.value("ok", false);
    if (ok) {
      eval_finished(id, std::move(value));
    } else {
      eval_finished(id, mq::make_error(value.is_string() ? value.get<std::string>() : value.dump()));
    }
  } else if (type == "send") {
    eval_sent(id, std::move(value));
  }
}

// --- File dialogs --------------------------------------------------------------------

void Host::show_dialog(std::uint64_t id, const FileDialog&) {
  if (Runtime* rt = Runtime::current()) {
    rt->executor().post([rt, id] { rt->dialog_finished(id, {}); });
  }
}

std::uint64_t Runtime::start_dialog(const FileDialog& request, std::shared_ptr<detail::TaskControl> task,
                                    std::coroutine_handle<> h) {
  std::uint64_t id = next_dialog_++;
  dialogs_[id].waiter = {std::move(task), h};
  if (host_) {
    host_->show_dialog(id, request);
  } else {
    std::weak_ptr<bool> alive = alive_;
    executor_.post([this, alive, id] {
      if (auto a = alive.lock(); a && *a) dialog_finished(id, {});
    });
  }
  return id;
}

void Runtime::dialog_finished(std::uint64_t id, std::vector<std::string> paths) {
  auto it = dialogs_.find(id);
  if (it == dialogs_.end() || it->second.paths) return;
  it->second.paths = std::move(paths);
  auto waiter = it->second.waiter;
  if (!waiter.task || !waiter.task->alive) {
    dialogs_.erase(it);  // the task that asked has ended
    return;
  }
  detail::resume_task(waiter.task, waiter.handle);
}

std::vector<std::string> Runtime::take_dialog_result(std::uint64_t id) {
  auto it = dialogs_.find(id);
  if (it == dialogs_.end()) return {};
  auto paths = it->second.paths ? std::move(*it->second.paths) : std::vector<std::string>{};
  dialogs_.erase(it);
  return paths;
}

// --- Render pass ------------------------------------------------------------------------

void Runtime::mount(Node root) {
  pending_root_ = std::move(root);
  schedule_pass();
}

void Runtime::unmount() {
  Context ctx(this, root_scope_, nullptr, {});
  pending_root_.reset();
  while (!root_->children.empty()) {
    auto child = std::move(root_->children.back());
    root_->children.pop_back();
    remove(std::move(child));
  }
  if (host_ && !patch_.empty()) host_->apply(patch_);
  patch_.clear();
}

void Runtime::mark_dirty(detail::Instance* inst) {
  if (!inst || inst->dirty) return;
  inst->dirty = true;
  dirty_.push_back(inst->scope);
  schedule_pass();
}

void Runtime::schedule_pass() {
  if (pass_scheduled_) return;
  pass_scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  executor_.post([this, alive] {
    if (auto a = alive.lock(); a && *a) run_pass();
  });
}

void Runtime::run_pass() {
  pass_scheduled_ = false;
  if (in_pass_) return;
  in_pass_ = true;
  ++passes_;
  {
    Context ctx(this, root_scope_, nullptr, {});
    if (pending_root_) {
      Node root = std::move(*pending_root_);
      pending_root_.reset();
      while (!root_->children.empty()) {
        auto child = std::move(root_->children.back());
        root_->children.pop_back();
        remove(std::move(child));
      }
      root_->children.push_back(create(std::move(root), root_.get(), nullptr, Ns::Html));
      insert(root_->children.back().get(), Place{0, 0});
    }
    // Components made dirty while rendering are rendered in the same pass.
    for (int round = 0; round < 64 && !dirty_.empty(); ++round) {
      auto batch = std::move(dirty_);
      dirty_.clear();
      std::vector<detail::Instance*> list;
      for (ScopeId id : batch) {
        detail::Scope* sc = scope(id);
        if (sc && sc->instance && sc->instance->dirty) list.push_back(sc->instance);
      }
      std::stable_sort(list.begin(), list.end(),
                       [](const detail::Instance* a, const detail::Instance* b) { return a->depth < b->depth; });
      std::vector<ScopeId> ids;
      for (auto* inst : list) ids.push_back(inst->scope);
      for (ScopeId id : ids) {
        detail::Scope* sc = scope(id);  // a parent's render may have removed it
        if (sc && sc->instance && sc->instance->dirty) rerender(sc->instance);
      }
    }
  }
  if (!patch_.empty()) {
    Patch patch = std::move(patch_);
    patch_.clear();
    if (host_) host_->apply(patch);
  }
  in_pass_ = false;
  // Effects run after the render is applied; what they change renders in a later pass.
  auto effects = std::move(pending_effects_);
  pending_effects_.clear();
  for (auto ref : effects) run_effect(ref);
  if (!dirty_.empty()) schedule_pass();
}

bool Runtime::dispatch_event(std::uint32_t node, const Event& event) {
  auto it = elements_.find(node);
  if (it == elements_.end()) return false;
  detail::MNode* m = it->second;
  Handler handler;
  for (const auto& l : m->listeners) {
    if (l.event == event.name) handler = l.handler;
  }
  if (!handler) return false;
  ScopeId owner = root_scope_;
  for (detail::MNode* p = m->parent; p; p = p->parent) {
    if (p->kind == Node::Kind::Component) {
      owner = p->instance->scope;
      break;
    }
  }
  Context ctx(this, owner, nullptr, {});
  try {
    handler(event);
  } catch (...) {
    report("an event handler failed", std::current_exception());
  }
  return true;
}

}  // namespace ui
