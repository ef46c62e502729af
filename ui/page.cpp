// What comes from the page and goes to it besides patches: events, script
// evaluations and their channels, file dialogs, and the asset requests that
// components serve.
#include <algorithm>

#include "ui/runtime_internal.h"

namespace ui {

// --- Assets ----------------------------------------------------------------------------

void Runtime::register_asset_handler(ScopeId scope_id, std::string name, AssetHandler handler) {
  detail::Scope* sc = scope(scope_id);
  if (!sc) return;
  // The name is copied into the scope's list first, because the next line moves it into the table.
  // Registering a name again replaces the earlier handler, whichever scope set it.
  sc->assets.push_back(name);
  assets_[std::move(name)] = {scope_id, std::move(handler)};
}

// The first path segment picks the handler: "/img/logo.png?v=2" is cut to "/img/logo.png", then to
// "img". False means that no handler has that name and the responder was not used; true means that
// a handler was called, even if it threw.
bool Runtime::handle_asset_request(const AssetRequest& request, AssetResponder responder) {
  std::string_view path = request.uri;
  // The query goes before the search for a slash, or "/a?x=/b" would yield the name "a?x=" instead
  // of "a".
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  if (path.empty() || path[0] != '/') return false;
  std::string_view name = path.substr(1);
  if (auto slash = name.find('/'); slash != std::string_view::npos) name = name.substr(0, slash);
  auto it = assets_.find(name);
  if (it == assets_.end()) return false;
  // This copies the entry, so the handler stays alive while it runs even if it changes the table.
  auto [scope_id, handler] = it->second;
  Context ctx(this, scope_id, nullptr, {});
  try {
    handler(request, std::move(responder));
  } catch (...) {
    detail::report_error("an asset handler failed", std::current_exception());
  }
  return true;
}

// --- Evaluations ----------------------------------------------------------------------

std::uint64_t Runtime::start_eval(const std::string& script) {
  std::uint64_t id = next_eval_++;
  // The state exists before the host is asked, so an answer that comes during the call finds its
  // entry.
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
  // The host is told only if the entry was still there, so ending an evaluation twice does
  // nothing.
  if (evals_.erase(id) && host_) host_->drop_eval(id);
}

detail::EvalState* Runtime::eval_state(std::uint64_t id) {
  auto it = evals_.find(id);
  return it == evals_.end() ? nullptr : &it->second;
}

void Runtime::send_to_eval(std::uint64_t id, const Json& value) {
  // A value for an evaluation that has ended, or with no page, is dropped silently.
  if (!host_ || !eval_state(id)) return;
  // With the replace handler, bytes that are not UTF-8 become replacement characters; the default
  // one would throw.
  host_->send_to_eval(id, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// Wakes the waiters taken out of an evaluation's state (which a waiter may end).
void wake(std::vector<detail::EvalWaiter> waiters) {
  for (auto& w : waiters) {
    if (w.task) detail::resume_task(w.task, w.handle);
  }
}

std::vector<detail::EvalWaiter> take_all(std::deque<detail::EvalWaiter>& from) {
  // The queue is emptied before its readers are woken, so one that waits again makes a new entry
  // and is not woken twice for the old one.
  std::vector<detail::EvalWaiter> out(std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
  return out;
}

}  // namespace

// The first result stands and later ones are ignored. Success leaves the channel open, and readers
// keep waiting for values; failure closes it and wakes the readers together with those waiting for
// the result.
void Runtime::eval_finished(std::uint64_t id, mq::Result<Json> result) {
  detail::EvalState* state = eval_state(id);
  if (!state || state->result) return;
  // This is read before the move on the next line empties the result.
  bool failed = !result.ok();
  state->result = std::move(result);
  std::vector<detail::EvalWaiter> waiters = std::exchange(state->result_waiters, {});
  if (failed) {
    state->closed = true;
    auto readers = take_all(state->recv_waiters);
    waiters.insert(waiters.end(), readers.begin(), readers.end());
  }
  wake(std::move(waiters));  // `state` may be gone once a waiter runs
}

void Runtime::eval_sent(std::uint64_t id, Json value) {
  detail::EvalState* state = eval_state(id);
  if (!state || state->closed) return;
  // The value enters the inbox whether or not anyone waits. With two ended readers and a live one
  // queued, all three are popped and only the last is woken; with none alive, the value stays here
  // for a later read.
  state->inbox.push_back(std::move(value));
  while (!state->recv_waiters.empty()) {  // the value goes to the first reader still waiting
    detail::EvalWaiter first = std::move(state->recv_waiters.front());
    state->recv_waiters.pop_front();
    if (first.task && first.task->alive) {
      wake({std::move(first)});
      // Nothing may touch the state after the wake, since the reader may have ended the
      // evaluation.
      return;
    }
  }
}

void Runtime::close_evals() {
  // Waking a waiter can erase or add entries, so the ids are collected first and each is looked up
  // again. Evaluations started by a woken waiter are not in the list and are left alone.
  std::vector<std::uint64_t> ids;
  for (auto& [id, state] : evals_) ids.push_back(id);
  for (auto id : ids) {
    detail::EvalState* state = eval_state(id);
    if (!state) continue;
    state->closed = true;
    // A result that came before the page went away is kept.
    if (!state->result) state->result = mq::make_error("the page went away");
    std::vector<detail::EvalWaiter> waiters = std::exchange(state->result_waiters, {});
    auto readers = take_all(state->recv_waiters);
    waiters.insert(waiters.end(), readers.begin(), readers.end());
    wake(std::move(waiters));
  }
}

void Runtime::handle_page_message(std::string_view json_text) {
  // Parsing without exceptions gives a discarded value for malformed text, which fails the object
  // test and is ignored like any other non-object.
  Json msg = Json::parse(json_text, nullptr, false);
  if (!msg.is_object()) return;
  auto text_of = [&](const char* key) -> std::string {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string type = text_of("t");
  auto id_it = msg.find("id");
  // A missing, negative or fractional id drops the message, whatever its type.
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
      // An error that is not a string is reported as its JSON text, so a missing "v" reads "null".
      eval_finished(id, mq::make_error(value.is_string() ? value.get<std::string>() : value.dump()));
    }
  } else if (type == "send") {
    eval_sent(id, std::move(value));
  }
}

// Returns false if the element is gone or has no handler for the event. If several listeners share
// the event name, the last one is used. The handler is copied, so it survives the removal of its
// element while it runs.
bool Runtime::dispatch_event(std::uint32_t node, const Event& event) {
  auto it = elements_.find(node);
  if (it == elements_.end()) return false;
  detail::MNode* m = it->second;
  Handler handler;
  for (const auto& l : m->listeners) {
    if (l.event == event.name) handler = l.handler;
  }
  if (!handler) return false;
  // The handler runs in the scope of the nearest component above the element, or in the root scope
  // if there is none.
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
    detail::report_error("an event handler failed", std::current_exception());
  }
  return true;
}

// --- File dialogs --------------------------------------------------------------------

void Host::show_dialog(std::uint64_t id, const FileDialog&) {
  // Runtime::start_dialog calls this with its runtime current; the answer is
  // dropped if that runtime has ended by the time it comes.
  if (Runtime* rt = Runtime::current()) {
    // The empty answer is posted, not given at once, because the request that led here has not yet
    // returned its id.
    rt->post_while_alive([rt, id] { rt->dialog_finished(id, {}); });
  }
}

// The qualified call bypasses an override of show_dialog, so a host that has dialogs but no
// clipboard support does not open one here.
void Host::write_clipboard(std::uint64_t id, const std::string&) { Host::show_dialog(id, FileDialog{}); }

std::uint64_t Runtime::start_clipboard_write(const std::string& text, std::shared_ptr<detail::TaskControl> task,
                                             std::coroutine_handle<> h) {
  // Capturing the text by reference works because the callback runs before start_host_request
  // returns.
  return start_host_request(std::move(task), h, [&text](Host& host, std::uint64_t id) { host.write_clipboard(id, text); });
}

std::uint64_t Runtime::start_host_request(std::shared_ptr<detail::TaskControl> task, std::coroutine_handle<> h,
                                          const std::function<void(Host&, std::uint64_t)>& ask) {
  // Clipboard writes and file dialogs share this counter and table, so dialog_finished answers
  // both. The waiter is stored before the host is asked, so that an early answer finds it.
  std::uint64_t id = next_dialog_++;
  dialogs_[id].waiter = {std::move(task), h};
  if (host_) {
    // This makes the runtime current during the call, which the default Host::show_dialog relies
    // on.
    Context ctx(this, current_scope_, current_instance_, current_observer_);
    ask(*host_, id);
  } else {
    post_while_alive([this, id] { dialog_finished(id, {}); });
  }
  return id;
}

std::uint64_t Runtime::start_dialog(const FileDialog& request, std::shared_ptr<detail::TaskControl> task,
                                    std::coroutine_handle<> h) {
  return start_host_request(std::move(task), h, [&request](Host& host, std::uint64_t id) { host.show_dialog(id, request); });
}

void Runtime::dialog_finished(std::uint64_t id, std::vector<std::string> paths) {
  auto it = dialogs_.find(id);
  // Only the first answer to a request counts.
  if (it == dialogs_.end() || it->second.paths) return;
  it->second.paths = std::move(paths);
  // The waiter is copied because the resumed task may call take_dialog_result, which erases the
  // entry.
  auto waiter = it->second.waiter;
  if (!waiter.task || !waiter.task->alive) {
    dialogs_.erase(it);  // the task that asked has ended
    return;
  }
  detail::resume_task(waiter.task, waiter.handle);
}

// Taking the answer removes the entry, so a second call, or one for an unknown id, returns an
// empty list.
std::vector<std::string> Runtime::take_dialog_result(std::uint64_t id) {
  auto it = dialogs_.find(id);
  if (it == dialogs_.end()) return {};
  auto paths = it->second.paths ? std::move(*it->second.paths) : std::vector<std::string>{};
  dialogs_.erase(it);
  return paths;
}

}  // namespace ui
