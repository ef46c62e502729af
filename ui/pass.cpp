// The render pass: what was marked renders, once per turn, in one patch; the
// effects run after it is applied. A pass that never settles (a render or an
// effect that writes what it read) is stopped and reported instead of spinning.
#include <algorithm>
#include <cstdio>
#include <cxxabi.h>

#include "ui/runtime_internal.h"

namespace ui {
namespace {

// Rounds of rendering in one pass, and passes in a row that the previous pass
// asked for (an effect's write), before the runtime calls it a loop.
constexpr int kMaxRounds = 64;
constexpr int kMaxChainedPasses = 64;

std::string demangled(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out ? out : name;
  std::free(out);
  return text;
}

}  // namespace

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

bool Runtime::needs_render(detail::Instance* inst) {
  if (!inst->dirty) return false;
  resolve(inst->observer);
  Observer* obs = observer(inst->observer);
  if (obs && obs->state == Mark::Dirty) return true;
  inst->dirty = false;  // what it read through memos did not change
  return false;
}

void Runtime::schedule_pass() {
  if (in_pass_phase_) chained_ = true;
  if (pass_scheduled_) return;
  pass_scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  executor_.post([this, alive] {
    if (auto a = alive.lock(); a && *a) run_pass();
  });
}

std::optional<std::string> Runtime::take_loop_report() { return std::exchange(loop_report_, std::nullopt); }

std::string Runtime::instance_name(const detail::Instance* inst) const {
  std::string name = detail::short_function_name(inst->where);
  if (!name.empty()) return name;
  if (inst->body && inst->body->props_type != std::type_index(typeid(void))) {
    return "the component with props " + demangled(inst->body->props_type.name());
  }
  return "a component without hooks or props";
}

// Reports the loop and drops what was still to render or to run, so that the
// window stays usable; the next outside change starts afresh.
void Runtime::stop_loop(const std::string& what) {
  std::string text = "a loop that never settles was stopped: " + what +
                     " (a render or an effect that writes what it read)";
  std::fprintf(stderr, "[ui] %s\n", text.c_str());
  loop_report_ = text;
  for (ScopeId id : dirty_) {
    if (detail::Scope* sc = scope(id); sc && sc->instance) {
      sc->instance->dirty = false;
      if (Observer* obs = observer(sc->instance->observer)) obs->state = Mark::Clean;
    }
  }
  dirty_.clear();
  for (auto ref : pending_effects_) {
    if (Observer* obs = observer(ref)) {
      obs->queued = false;
      obs->state = Mark::Clean;
    }
  }
  pending_effects_.clear();
  chained_ = false;
  chain_ = 0;
}

// Components made dirty while rendering are rendered in the same pass, parents
// before children, up to kMaxRounds rounds.
void Runtime::render_dirty() {
  for (int round = 0; !dirty_.empty(); ++round) {
    if (round == kMaxRounds) {
      std::string names;
      for (ScopeId id : dirty_) {
        detail::Scope* sc = scope(id);
        if (!sc || !sc->instance || !sc->instance->dirty) continue;
        std::string name = instance_name(sc->instance);
        if (names.find(name) != std::string::npos) continue;
        names += (names.empty() ? "" : ", ") + name;
      }
      stop_loop(names + " rendered " + std::to_string(kMaxRounds) + " times in one pass");
      return;
    }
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
      if (sc && sc->instance && needs_render(sc->instance)) rerender(sc->instance);
    }
  }
}

void Runtime::run_pass() {
  pass_scheduled_ = false;
  if (in_pass_) return;
  chain_ = chained_ ? chain_ + 1 : 0;
  chained_ = false;
  if (chain_ >= kMaxChainedPasses) {
    std::string names;
    for (auto ref : pending_effects_) {
      Observer* obs = observer(ref);
      if (!obs || !obs->queued) continue;
      std::string name = observer_name(ref);
      if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
    }
    for (ScopeId id : dirty_) {
      detail::Scope* sc = scope(id);
      if (!sc || !sc->instance || !sc->instance->dirty) continue;
      std::string name = instance_name(sc->instance);
      if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
    }
    stop_loop((names.empty() ? std::string("the render pass") : names) + " went on for " +
              std::to_string(kMaxChainedPasses) + " passes in a row");
    return;
  }
  in_pass_ = true;
  in_pass_phase_ = true;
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
    render_dirty();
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
  if (!dirty_.empty() || !pending_effects_.empty()) schedule_pass();  // counted as asked for by this pass
  in_pass_phase_ = false;
}

void Runtime::run_effect(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs || !obs->queued) return;
  obs->queued = false;
  resolve(ref);
  obs = observer(ref);
  if (!obs || obs->state != Mark::Dirty) return;  // what it read through memos did not change
  obs->state = Mark::Clean;
  clear_sources(ref);
  ScopeId run = renew_run_scope(ref);
  obs = observer(ref);
  if (!obs) return;
  auto fn = obs->effect;  // the observer table may grow while it runs
  Context ctx(this, run, nullptr, ref);
  try {
    (*fn)();
  } catch (...) {
    detail::report_error(observer_name(ref) + " failed", std::current_exception());
  }
}

}  // namespace ui
