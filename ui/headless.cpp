/*
 * Plays the page for tests without a browser: patches build a tree of nodes in memory, which a
 * test reads as markup or searches with a small set of CSS selectors. The map of nodes by id owns
 * them, and the links between parent and child are plain pointers into it. An event goes from the
 * matched element to the runtime, the executor then runs until idle, and patches arriving at
 * TestHost::apply change the tree. Answers to scripts, dialogs and clipboard writes are posted to
 * the executor, so the runtime gets them in a later turn and not inside its own call.
 */
#include "ui/headless.h"

#include <algorithm>
#include <stdexcept>

#include "src/core/text.h"
#include "ui/html_text.h"

namespace ui {
namespace {

// Appends `n` and what is below it in document order. A placeholder leaves no trace, so markup
// compared in a test does not show where one stands.
void html_into(std::string& out, const DomNode& n) {
  switch (n.kind()) {
    case DomNode::Kind::Placeholder: return;
    case DomNode::Kind::Text:
      append_html_escaped(out, n.text(), false);
      return;
    case DomNode::Kind::Element: break;
  }
  out += '<';
  out += n.tag();
  for (const auto& [name, value] : n.attrs()) {
    out += ' ';
    out += name;
    out += "=\"";
    append_html_escaped(out, value, true);
    out += '"';
  }
  out += '>';
  // A void element such as <br> has no end tag. The rule is for HTML only: an SVG element gets its
  // end tag even when it is empty.
  if (!n.is_svg() && is_void_element(n.tag())) return;
  for (const DomNode* c : n.children()) html_into(out, *c);
  out += "</";
  out += n.tag();
  out += '>';
}

// --- Selectors ---------------------------------------------------------------

struct AttrTest {
  std::string name;
  // Without a value the attribute only has to be present; with one, the whole value must be equal.
  std::optional<std::string> value;
};

// The tests one element must pass together, as in `li.on[role=tab]`. An empty field asks for
// nothing.
struct Compound {
  std::string tag;
  std::string id;
  std::vector<std::string> classes;
  std::vector<AttrTest> attrs;
  bool child_of_previous = false;  // joined to the compound before it by ">"
};

using Selector = std::vector<Compound>;

bool name_char(char c) {
  // The cast matters: isalnum is undefined for a negative char. Bytes from 0x80 up count as name
  // characters, so names in UTF-8 stay whole.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Gives one Selector for each alternative between commas, its compounds from left to right. `ul >
// li.on, p` becomes two: `ul` then `li.on` marked as a child, and `p` alone. Syntax outside this
// subset, such as `:hover`, throws, so that a test does not take a selector that cannot be read
// for one that matches nothing.
std::vector<Selector> parse_selectors(std::string_view text) {
  std::vector<Selector> out(1);
  std::size_t i = 0;
  bool pending_child = false;
  auto bad = [&] { throw std::logic_error("bad selector: " + std::string(text)); };
  auto read_name = [&] {
    std::size_t start = i;
    while (i < text.size() && name_char(text[i])) ++i;
    if (i == start) bad();
    return std::string(text.substr(start, i - start));
  };
  while (i < text.size()) {
    char c = text[i];
    // A space only ends a compound. Two compounds with no `>` between them are then joined as
    // ancestor and descendant, since that is what an unset child_of_previous means.
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == ',') {
      if (out.back().empty()) bad();
      out.emplace_back();
      ++i;
      continue;
    }
    if (c == '>') {
      if (out.back().empty()) bad();
      pending_child = true;
      ++i;
      continue;
    }
    Compound comp;
    comp.child_of_previous = pending_child;
    pending_child = false;
    bool any = false;
    while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '>') {
      char d = text[i];
      any = true;
      if (d == '#') {
        ++i;
        comp.id = read_name();
      } else if (d == '.') {
        ++i;
        comp.classes.push_back(read_name());
      } else if (d == '[') {
        ++i;
        AttrTest t;
        t.name = read_name();
        if (i < text.size() && text[i] == '=') {
          ++i;
          if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            // The quoted value is taken up to its closing quote in one step, so a space, comma,
            // `>` or `]` inside it does not end the compound. There is no escape for the quote
            // itself.
            char q = text[i++];
            std::size_t end = text.find(q, i);
            if (end == std::string_view::npos) bad();
            t.value = std::string(text.substr(i, end - i));
            i = end + 1;
          } else {
            std::size_t start = i;
            while (i < text.size() && text[i] != ']') ++i;
            t.value = std::string(text.substr(start, i - start));
          }
        }
        if (i >= text.size() || text[i] != ']') bad();
        ++i;
        comp.attrs.push_back(std::move(t));
      } else if (d == '*') {
        ++i;
      } else if (name_char(d)) {
        comp.tag = read_name();
      } else {
        bad();
      }
    }
    if (!any) bad();
    out.back().push_back(std::move(comp));
  }
  // Catches what the loop could not see yet: a comma or a `>` with nothing after it.
  if (out.back().empty() || pending_child) bad();
  return out;
}

bool matches_compound(const DomNode& n, const Compound& c) {
  if (n.kind() != DomNode::Kind::Element) return false;
  if (!c.tag.empty() && n.tag() != c.tag) return false;
  // An element without an id gives an empty optional, which is unequal to any string, so it fails
  // here too.
  if (!c.id.empty() && n.attr("id") != c.id) return false;
  for (const auto& cl : c.classes) {
    if (!n.has_class(cl)) return false;
  }
  for (const auto& a : c.attrs) {
    auto v = n.attr(a.name);
    if (!v) return false;
    if (a.value && *v != *a.value) return false;
  }
  return true;
}

// Right to left: the last compound matches `n`, the ones before match ancestors.
bool matches_from(const DomNode& n, const Selector& s, std::size_t last, const DomNode* root) {
  if (!matches_compound(n, s[last])) return false;
  if (last == 0) return true;
  bool direct = s[last].child_of_previous;
  // Tries the ancestors in turn rather than settling on the nearest: for `a > b c`, the closest
  // `b` may not sit in an `a` while one further up does. After `>` only the parent is tried. The
  // walk stops below `root`, so the mount point cannot be named in a selector.
  for (const DomNode* p = n.parent(); p && p != root; p = p->parent()) {
    if (matches_from(*p, s, last - 1, root)) return true;
    if (direct) return false;
  }
  return false;
}

void collect(const DomNode& n, const std::vector<Selector>& sels, const DomNode* root,
             std::vector<const DomNode*>& out) {
  for (const auto& s : sels) {
    if (matches_from(n, s, s.size() - 1, root)) {
      out.push_back(&n);
      // One match is enough: an element that fits several alternatives is listed once. Visiting
      // the node before its children keeps the results in document order.
      break;
    }
  }
  for (const DomNode* c : n.children()) collect(*c, sels, root, out);
}

}  // namespace

// --- DomNode ---------------------------------------------------------------------

std::optional<std::string> DomNode::attr(std::string_view name) const {
  for (const auto& [n, v] : attrs_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Compares whole words of the class attribute, so `btn` does not match an element whose class is
// `btn-wide`.
bool DomNode::has_class(std::string_view name) const {
  auto cls = attr("class");
  if (!cls) return false;
  for (auto part : mq::split(*cls, ' ')) {
    if (part == name) return true;
  }
  return false;
}

std::string DomNode::text() const {
  if (kind_ == Kind::Text) return text_;
  std::string out;
  for (const DomNode* c : children_) out += c->text();
  return out;
}

std::string DomNode::html() const {
  std::string out;
  html_into(out, *this);
  return out;
}

bool DomNode::listens(std::string_view event) const { return listen_flags(event).has_value(); }

// An empty string means a listener without flags, and no value means no listener; listens() relies
// on that difference.
std::optional<std::string> DomNode::listen_flags(std::string_view event) const {
  for (const auto& [name, flags] : listeners_) {
    if (name == event) return flags;
  }
  return std::nullopt;
}

// --- HeadlessDom ------------------------------------------------------------------

HeadlessDom::HeadlessDom() {
  auto root = std::make_unique<DomNode>();
  root->tag_ = "div";
  root->attrs_.push_back({"id", "main"});
  // The mount point is held under id 0, the id a patch uses to append at the top. A patch that
  // creates a node 0 is refused as a duplicate.
  nodes_.emplace(0, std::move(root));
}

DomNode& HeadlessDom::get(std::uint32_t id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) throw std::logic_error("patch names unknown node " + std::to_string(id));
  return *it->second;
}

const DomNode* HeadlessDom::node(std::uint32_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// Unlinks `n` from its parent but keeps it in nodes_, so it can be placed again. Relies on both
// directions of a link being set together: a node with a parent must be in that parent's
// children_.
void HeadlessDom::detach(DomNode& n) {
  if (!n.parent_) return;
  auto& kids = n.parent_->children_;
  kids.erase(std::find(kids.begin(), kids.end(), &n));
  n.parent_ = nullptr;
}

// Destroys `n` and its subtree, which frees their ids for new nodes. The children go first,
// because their list dies with `n`. The parent's list is not touched, so `n` must be detached
// beforehand or a dangling pointer stays there.
void HeadlessDom::forget(DomNode& n) {
  for (DomNode* c : n.children_) forget(*c);
  // Copied because the erase destroys the node that holds it.
  std::uint32_t id = n.id_;
  nodes_.erase(id);
}

// Carries out the operations in order and throws logic_error at one the tree cannot take. Nothing
// is rolled back: the operations before it stay applied.
void HeadlessDom::apply(const Patch& patch) {
  for (const auto& op : patch) {
    auto create = [&](DomNode::Kind kind) -> DomNode& {
      if (nodes_.count(op.id)) throw std::logic_error("patch creates existing node " + std::to_string(op.id));
      auto n = std::make_unique<DomNode>();
      n->kind_ = kind;
      n->id_ = op.id;
      // Taken before the move, and valid after it: the map takes over the pointer while the node
      // stays where it is. The links between nodes depend on the same fact. A new node has no
      // parent until it is placed.
      DomNode& ref = *n;
      nodes_.emplace(op.id, std::move(n));
      return ref;
    };
    auto insert_check = [&](DomNode& child, const DomNode& parent) {
      if (child.id_ == 0) throw std::logic_error("patch moves the mount point");
      // Going up from the new parent must not meet the child. A loop in the tree would make the
      // recursive walks for markup, text and selectors endless.
      for (const DomNode* p = &parent; p; p = p->parent_) {
        if (p == &child) throw std::logic_error("patch inserts a node into itself");
      }
      if (parent.kind_ != DomNode::Kind::Element) throw std::logic_error("patch inserts into a non-element");
    };
    switch (op.kind) {
      case PatchOp::Kind::CreateElement:
      case PatchOp::Kind::CreateSvg: {
        DomNode& n = create(DomNode::Kind::Element);
        n.tag_ = op.name;
        n.svg_ = op.kind == PatchOp::Kind::CreateSvg;
        break;
      }
      case PatchOp::Kind::CreateText: create(DomNode::Kind::Text).text_ = op.value; break;
      case PatchOp::Kind::CreatePlaceholder: create(DomNode::Kind::Placeholder); break;
      case PatchOp::Kind::SetAttr: {
        DomNode& n = get(op.id);
        auto it = std::find_if(n.attrs_.begin(), n.attrs_.end(), [&](const auto& a) { return a.first == op.name; });
        if (it != n.attrs_.end()) {
          // Changed in place, so the attribute keeps its position in the markup.
          it->second = op.value;
        } else {
          n.attrs_.emplace_back(op.name, op.value);
        }
        break;
      }
      case PatchOp::Kind::RemoveAttr: {
        DomNode& n = get(op.id);
        std::erase_if(n.attrs_, [&](const auto& a) { return a.first == op.name; });
        break;
      }
      case PatchOp::Kind::SetText: {
        DomNode& n = get(op.id);
        if (n.kind_ != DomNode::Kind::Text) throw std::logic_error("patch sets the text of a non-text node");
        n.text_ = op.value;
        break;
      }
      case PatchOp::Kind::Listen: {
        auto& ls = get(op.id).listeners_;
        auto it = std::find_if(ls.begin(), ls.end(), [&](const auto& l) { return l.first == op.name; });
        if (it != ls.end()) {
          it->second = op.value;  // a listener with other options replaces the old one, as in the page
        } else {
          ls.emplace_back(op.name, op.value);
        }
        break;
      }
      case PatchOp::Kind::Unlisten:
        std::erase_if(get(op.id).listeners_, [&](const auto& l) { return l.first == op.name; });
        break;
      case PatchOp::Kind::Append: {
        DomNode& parent = get(op.other);
        DomNode& child = get(op.id);
        insert_check(child, parent);
        // Appending a node that already has a place moves it, even within the same parent, where
        // it goes to the end. The checks come first, so a refused move leaves it where it was.
        detach(child);
        parent.children_.push_back(&child);
        child.parent_ = &parent;
        break;
      }
      case PatchOp::Kind::InsertBefore: {
        DomNode& before = get(op.other);
        DomNode& child = get(op.id);
        if (!before.parent_) throw std::logic_error("patch inserts before a detached node");
        if (&before == &child) throw std::logic_error("patch inserts a node before itself");
        DomNode& parent = *before.parent_;
        insert_check(child, parent);
        detach(child);
        auto& kids = parent.children_;
        // The position is looked up after the detach, which may have shifted it. With children A,
        // B, C, putting A before C first leaves B, C and then gives B, A, C.
        kids.insert(std::find(kids.begin(), kids.end(), &before), &child);
        child.parent_ = &parent;
        break;
      }
      case PatchOp::Kind::Remove: {
        DomNode& n = get(op.id);
        if (n.id_ == 0) throw std::logic_error("patch removes the mount point");
        detach(n);
        forget(n);
        break;
      }
    }
  }
}

std::string HeadlessDom::html() const {
  std::string out;
  for (const DomNode* c : root().children()) html_into(out, *c);
  return out;
}

std::vector<const DomNode*> HeadlessDom::find_all(std::string_view selector) const {
  auto sels = parse_selectors(selector);
  std::vector<const DomNode*> out;
  for (const DomNode* c : root().children()) collect(*c, sels, &root(), out);
  return out;
}

const DomNode* HeadlessDom::find(std::string_view selector) const {
  auto all = find_all(selector);
  return all.empty() ? nullptr : all.front();
}

// Counts the nodes reachable from the mount point, itself left out. Nodes that were created but
// not placed, or lie below such a node, are not included.
std::size_t HeadlessDom::attached_count() const {
  std::size_t count = 0;
  std::vector<const DomNode*> stack{&root()};
  while (!stack.empty()) {
    const DomNode* n = stack.back();
    stack.pop_back();
    ++count;
    for (const DomNode* c : n->children()) stack.push_back(c);
  }
  return count - 1;
}

// --- TestHost -------------------------------------------------------------------------

TestHost::TestHost() : runtime_(std::make_unique<Runtime>(executor_, this)) {}

// Ends the runtime while the executor and the other members still exist, whatever order they are
// declared in.
TestHost::~TestHost() { runtime_.reset(); }

void TestHost::mount(Node root) {
  runtime_->mount(std::move(root));
  settle();
}

// Turns the runtime's loop report into a failure of the test call that led to it. Both settle()
// and advance() end with this check.
void TestHost::check_loops() {
  if (auto report = runtime_->take_loop_report()) throw std::logic_error(*report);
}

// Runs what is queued and waits for outside work, but fires no timer; a test that needs one to
// fire calls advance().
void TestHost::settle() {
  executor_.run_until_idle();
  check_loops();
}

void TestHost::advance(Duration by) {
  executor_.advance(by);
  check_loops();
}

// Returns false only when nothing matches the selector. A disabled target counts as found, yet no
// listener gets the event; only the target's own attribute is looked at, not that of an ancestor.
bool TestHost::fire(std::string_view selector, Event event) {
  const DomNode* target = dom_->find(selector);
  if (!target) return false;
  default_prevented_ = false;
  if (target->attr("disabled")) return true;
  // The ids are gathered before a handler runs, so changes that handlers make to the tree do not
  // alter who gets the event. Nodes without a listener are passed over. If a button listens with
  // `s` inside a form that also listens, the path holds the button alone, and a `p` on the form
  // has no effect.
  std::vector<std::uint32_t> path;
  for (const DomNode* n = target; n && n->id() != 0; n = n->parent()) {
    auto flags = n->listen_flags(event.name);
    if (!flags) continue;
    path.push_back(n->id());
    if (flags->find('p') != std::string::npos) default_prevented_ = true;
    if (flags->find('s') != std::string::npos) break;  // the ancestors do not get it
  }
  for (auto id : path) runtime_->dispatch_event(id, event);
  settle();
  return true;
}

bool TestHost::submit(std::string_view selector) { return fire(selector, Event{"submit", {}, {}}); }

bool TestHost::click(std::string_view selector) { return fire(selector, Event{"click", {}, {}}); }

bool TestHost::input(std::string_view selector, std::string text) {
  return fire(selector, Event{"input", std::move(text), {}});
}

bool TestHost::change(std::string_view selector, std::string value) {
  return fire(selector, Event{"change", std::move(value), {}});
}

bool TestHost::keydown(std::string_view selector, std::string key) {
  return fire(selector, Event{"keydown", {}, std::move(key)});
}

void TestHost::set_eval_responder(std::function<mq::Result<Json>(const std::string&)> responder) {
  responder_ = std::move(responder);
}

// `index` counts the scripts in the order they reached eval(), from 0; one that is out of range
// throws.
void TestHost::page_send(std::size_t index, Json value) {
  runtime_->eval_sent(script_ids_.at(index), std::move(value));
  settle();
}

std::vector<Json> TestHost::sent_to_script(std::size_t index) const {
  auto it = sent_.find(script_ids_.at(index));
  return it == sent_.end() ? std::vector<Json>{} : it->second;
}

bool TestHost::script_listened(std::size_t index) const {
  auto it = listened_.find(script_ids_.at(index));
  return it != listened_.end() && it->second;
}

AssetResponse TestHost::request(std::string uri) {
  // Shared with the callback, which may run during the call or later, from a job; its own
  // reference keeps the slot valid even after this function has left by an exception.
  auto answer = std::make_shared<std::optional<AssetResponse>>();
  bool handled = runtime_->handle_asset_request(AssetRequest{std::move(uri)},
                                                [answer](AssetResponse r) { *answer = std::move(r); });
  if (!handled) return AssetResponse{404, {}, {}};
  // Lets an answer that needs jobs or outside work arrive. One that depends on a timer does not
  // come, as settle() fires none, and ends in the throw below.
  settle();
  if (!*answer) throw std::logic_error("the asset handler never answered");
  return std::move(**answer);
}

void TestHost::reload_page() {
  // Replaced before the runtime rebuilds: a patch creating an id that the old tree still holds
  // would throw. Node pointers obtained from the old tree are invalid from here on.
  dom_ = std::make_unique<HeadlessDom>();
  runtime_->close_evals();
  runtime_->rebuild_page();
  settle();
}

void TestHost::apply(const Patch& patch) {
  // Applied before it is recorded, so a patch that throws is neither kept nor counted.
  dom_->apply(patch);
  if (patch_count_ == 0) first_patch_ = patch;
  last_patch_ = patch;
  ++patch_count_;
}

void TestHost::eval(std::uint64_t id, const std::string& script) {
  scripts_.push_back(script);
  script_ids_.push_back(id);
  listened_[id] = true;
  // The responder runs at once, inside this call, and only its result waits for a later turn.
  // Without a responder the script succeeds with a default Json value.
  mq::Result<Json> result = responder_ ? responder_(script) : mq::Result<Json>(Json());
  executor_.post([this, id, result = std::move(result)]() mutable { runtime_->eval_finished(id, std::move(result)); });
}

void TestHost::send_to_eval(std::uint64_t id, const std::string& json_value) {
  sent_[id].push_back(Json::parse(json_value));
}

void TestHost::drop_eval(std::uint64_t id) { listened_[id] = false; }

void TestHost::set_dialog_responder(std::function<std::vector<std::string>(const FileDialog&)> responder) {
  dialog_responder_ = std::move(responder);
}

void TestHost::show_dialog(std::uint64_t id, const FileDialog& request) {
  dialogs_.push_back(request);
  // Without a responder the list is empty, which is how a cancelled dialog is reported.
  auto paths = dialog_responder_ ? dialog_responder_(request) : std::vector<std::string>{};
  executor_.post([this, id, paths = std::move(paths)]() mutable { runtime_->dialog_finished(id, std::move(paths)); });
}

// Reports through dialog_finished, as dialogs do: one entry for success, an empty list for
// failure. Writing an empty text still gives one entry, so it does not look like a failure. A
// failed write leaves the former clipboard content in place.
void TestHost::write_clipboard(std::uint64_t id, const std::string& text) {
  std::vector<std::string> answer;
  if (!clipboard_fails_) {
    clipboard_ = text;
    answer.push_back(text);
  }
  executor_.post([this, id, answer = std::move(answer)]() mutable { runtime_->dialog_finished(id, std::move(answer)); });
}

}  // namespace ui
