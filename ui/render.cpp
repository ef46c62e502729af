// Rendering: components run, their output is compared with the mounted tree, and
// the differences become patch operations.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "src/core/describe_exception.h"
#include "ui/runtime_internal.h"

namespace ui {
namespace detail {

// Components and fragments have no page node of their own, so this descends to the first node that
// has one. It needs them to have at least one child: create turns an empty fragment into a
// placeholder and gives a component its output as its child.
std::uint32_t first_dom(const MNode* node) {
  while (node->kind == Node::Kind::Component || node->kind == Node::Kind::Fragment) {
    node = node->children.front().get();
  }
  return node->dom;
}

// Appends the page nodes that stand for this subtree, in page order, without going inside
// elements. A fragment holding text 3 and a component that renders div 4 gives 3, 4, whatever div
// 4 contains.
void top_doms(const MNode* node, std::vector<std::uint32_t>& out) {
  if (node->kind == Node::Kind::Component || node->kind == Node::Kind::Fragment) {
    for (const auto& c : node->children) top_doms(c.get(), out);
  } else {
    out.push_back(node->dom);
  }
}

}  // namespace detail

namespace {

using detail::Instance;
using detail::MNode;

// The namespace a node's children are created in.
Ns inner_ns(const MNode* parent) {
  if (parent->kind == Node::Kind::Element) {
    // Inside foreignObject the children are HTML again, although the element itself is SVG.
    return parent->ns == Ns::Svg && parent->tag != "foreignObject" ? Ns::Svg : Ns::Html;
  }
  return parent->ns;
}

// The element whose children hold this node's page nodes.
std::uint32_t parent_dom_of(const MNode* m) {
  for (const MNode* p = m->parent; p; p = p->parent) {
    if (p->kind == Node::Kind::Element) return p->dom;
  }
  // With no element above, the parent is the page's mount point, id 0.
  return 0;
}

// The first page node after this subtree under the same element; 0 when none.
std::uint32_t dom_after(const MNode* m) {
  // Climbs as long as the subtree is last among its siblings, since components and fragments leave
  // no boundary in the page. In a div holding a fragment with A followed by B, the node after A is
  // B. The climb stops at an element, because what follows that element lies outside it.
  for (const MNode* node = m; node->parent; node = node->parent) {
    const MNode* parent = node->parent;
    const auto& kids = parent->children;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (kids[i].get() == node) {
        if (i + 1 < kids.size()) return detail::first_dom(kids[i + 1].get());
        break;
      }
    }
    if (parent->kind == Node::Kind::Element) return 0;
  }
  return 0;
}

Ns child_ns(Ns parent, const Node& n) {
  // A node marked as SVG starts the SVG namespace even under HTML; others inherit.
  if (n.ns_ == Ns::Svg) return Ns::Svg;
  return parent;
}

// Decides whether a mounted node can be updated in place or must be replaced. An empty fragment
// counts as Empty, just as create stores it. Components match by function and props type, so other
// props of the same type keep the instance and its hooks.
bool same_kind(const MNode* old, const Node& next) {
  Node::Kind kind = next.kind_;
  if (kind == Node::Kind::Fragment && next.children_.empty()) kind = Node::Kind::Empty;
  if (old->kind != kind) return false;
  if (kind == Node::Kind::Element) return old->tag == next.tag_;
  if (kind == Node::Kind::Component) {
    return old->instance->body->fn == next.component_->fn &&
           old->instance->body->props_type == next.component_->props_type;
  }
  return true;
}

// The options of a listener as the Listen operation carries them: "p" prevents
// the default action, "s" stops propagation.
std::string listen_flags(const EventOptions& o) {
  std::string flags;
  if (o.prevent_default) flags += 'p';
  if (o.stop_propagation) flags += 's';
  return flags;
}

// The longest increasing run (by value) of `seq`'s entries that are >= 0;
// returns a mark per position.
std::vector<bool> longest_increasing(const std::vector<std::ptrdiff_t>& seq) {
  // For 2, 0, -1, 1, 3 the result marks the positions of 0, 1 and 3. The time grows as n log n, so
  // long lists stay cheap to reorder.
  std::vector<bool> keep(seq.size(), false);
  std::vector<std::size_t> tails;  // positions in seq
  std::vector<std::ptrdiff_t> prev(seq.size(), -1);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    if (seq[i] < 0) continue;
    // Entry k of tails is the position that ends the run of length k + 1 with the lowest last
    // value. Those values increase along tails, which is what makes the binary search valid; prev
    // links each position to the one before it in its run.
    auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                               [&](std::size_t pos, std::ptrdiff_t v) { return seq[pos] < v; });
    if (it != tails.begin()) prev[i] = static_cast<std::ptrdiff_t>(*(it - 1));
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  if (tails.empty()) return keep;
  // The run is read backwards from its end through prev until -1.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(tails.back()); i >= 0; i = prev[i]) keep[i] = true;
  return keep;
}

}  // namespace

// A component that throws renders this card in its place (its own error
// boundary); "Try again" renders it again. The rest of the window is untouched.
Node Runtime::error_card(const std::string& what, ScopeId scope_id) {
  // The card is ordinary output of the component, which stays mounted with its scope. A later
  // render that succeeds is compared with the card and takes its place.
  return h("div")
      .cls("card ui-error")
      .attr("role", "alert")
      .child(h("p").cls("ui-error-text").text("Something went wrong: " + what),
             h("button").cls("btn ui-error-retry").on_click([this, scope_id] { invalidate(scope_id); }).text("Try again"));
}

// Runs the body once and returns its output, or the error card if it throws, so callers need not
// handle exceptions from the body.
Node Runtime::render_instance(Instance* inst) {
  ++renders_;
  ++inst->renders;
  // The marks are reset before the body runs, not after: a write during the render marks the
  // component again, and render_dirty picks it up in its next round.
  inst->dirty = false;
  inst->cursor = 0;
  if (Observer* obs = observer(inst->observer)) obs->state = Mark::Clean;
  // The old dependencies are dropped so that what is read in this render replaces them.
  clear_sources(inst->observer);
  Context ctx(this, inst->scope, inst, inst->observer);
  std::string what;
  try {
    Node out = inst->body->render();
    // Hooks are matched by the order of their calls. If an earlier render used 3 and this one
    // returns after 2, the cursor is 2 and the render counts as failed.
    if (inst->cursor != inst->hooks.size()) {
      throw std::logic_error("the component called fewer hooks than in an earlier render (" +
                             std::to_string(inst->cursor) + " of " + std::to_string(inst->hooks.size()) + ")");
    }
    // This is reached only by a render that ran to its end, so one that throws midway does not fix
    // the number of hooks.
    inst->hooks_fixed = true;
    return out;
  } catch (...) {
    what = mq::describe_exception(std::current_exception());
  }
  std::fprintf(stderr, "[ui] %s failed to render: %s\n", instance_name(inst).c_str(), what.c_str());
  return error_card(what, inst->scope);
}

void Runtime::rerender(Instance* inst) {
  Node out = render_instance(inst);
  MNode* node = inst->node;
  // The place is worked out before the diff, which may replace the component's child. The anchor
  // is the page node after the whole component, so output that grows stays before it.
  Place place{parent_dom_of(node), dom_after(node)};
  diff(node->children.front(), std::move(out), place, inst);
}

// Builds the mounted tree and queues the operations that make its page nodes. Children are
// attached to their element here, but the top nodes are left unattached: the caller must pass the
// result to insert, or append them itself as the element case does.
std::unique_ptr<MNode> Runtime::create(Node&& n, MNode* parent, Instance* owner, Ns ns) {
  auto m = std::make_unique<MNode>();
  m->parent = parent;
  m->key = std::move(n.key_);
  Node::Kind kind = n.kind_;
  if (kind == Node::Kind::Fragment && n.children_.empty()) kind = Node::Kind::Empty;
  m->kind = kind;
  m->ns = ns;
  switch (kind) {
    case Node::Kind::Empty:
      // The placeholder gives empty output a page node, which can later serve as an anchor or be
      // replaced.
      m->dom = new_dom_id();
      push_op({PatchOp::Kind::CreatePlaceholder, m->dom});
      break;
    case Node::Kind::Text:
      m->dom = new_dom_id();
      m->text = std::move(n.text_);
      push_op({PatchOp::Kind::CreateText, m->dom, 0, {}, m->text});
      break;
    case Node::Kind::Element: {
      m->ns = child_ns(ns, n);
      m->dom = new_dom_id();
      m->tag = std::move(n.tag_);
      push_op({m->ns == Ns::Svg ? PatchOp::Kind::CreateSvg : PatchOp::Kind::CreateElement, m->dom, 0, m->tag, {}});
      // The operations copy the attributes before the next line moves them into the mounted node,
      // which keeps them for later comparison.
      for (const auto& a : n.attrs_) push_op({PatchOp::Kind::SetAttr, m->dom, 0, a.name, a.value});
      m->attrs = std::move(n.attrs_);
      for (const auto& l : n.listeners_) push_op({PatchOp::Kind::Listen, m->dom, 0, l.event, listen_flags(l.options)});
      m->listeners = std::move(n.listeners_);
      // dispatch_event finds the element through this pointer. The node is on the heap, so its
      // address holds when its unique_ptr moves; unmount_tree removes the entry.
      elements_[m->dom] = m.get();
      Ns inner = inner_ns(m.get());
      m->children.reserve(n.children_.size());
      for (auto& c : n.children_) {
        m->children.push_back(create(std::move(c), m.get(), owner, inner));
        std::vector<std::uint32_t> doms;
        // One child can stand for several page nodes: a fragment of three texts needs three Append
        // operations.
        detail::top_doms(m->children.back().get(), doms);
        for (auto d : doms) push_op({PatchOp::Kind::Append, d, m->dom});
      }
      break;
    }
    case Node::Kind::Fragment:
      m->children.reserve(n.children_.size());
      // A fragment cannot attach its children, having no page node; the enclosing element or
      // insert does it through top_doms.
      for (auto& c : n.children_) m->children.push_back(create(std::move(c), m.get(), owner, ns));
      break;
    case Node::Kind::Component: {
      auto inst = std::make_unique<Instance>();
      inst->node = m.get();
      inst->parent = owner;
      // render_dirty sorts by this depth to render parents before their children.
      inst->depth = owner ? owner->depth + 1 : 0;
      inst->body = std::move(n.component_);
      inst->scope = scope_create(owner ? owner->scope : root_scope_, inst.get());
      inst->observer = observer_create();
      {
        // The reference into the table is confined to this block, because rendering below can add
        // observers and move the table's entries.
        Observer& o = observers_[inst->observer.index];
        o.kind = Observer::Kind::Component;
        o.instance = inst.get();
        o.scope = inst->scope;
      }
      scope(inst->scope)->observers.push_back(inst->observer);
      Instance* raw = inst.get();
      // The node owns the instance before its body runs. The raw pointer stays good, since moving
      // the unique_ptr does not move the Instance.
      m->instance = std::move(inst);
      Node out = render_instance(raw);
      // The output becomes the component's single child, which rerender and diff later update
      // through front().
      m->children.push_back(create(std::move(out), m.get(), raw, ns));
      break;
    }
  }
  return m;
}

void Runtime::insert(const MNode* node, const Place& place) {
  std::vector<std::uint32_t> doms;
  detail::top_doms(node, doms);
  for (auto d : doms) {
    // Placing several nodes before one anchor keeps their order: 5 and then 6 before 9 gives 5, 6,
    // 9. Without an anchor they go to the end of the parent. Both operations also move nodes that
    // are already in the page, so this serves for moves too.
    if (place.anchor) {
      push_op({PatchOp::Kind::InsertBefore, d, place.anchor});
    } else {
      push_op({PatchOp::Kind::Append, d, place.parent_dom});
    }
  }
}

// Only the top page nodes need a Remove, since each takes its subtree along. The ids are read
// before unmount_tree, and the mounted nodes are freed on return.
void Runtime::remove(std::unique_ptr<MNode> node) {
  std::vector<std::uint32_t> doms;
  detail::top_doms(node.get(), doms);
  for (auto d : doms) push_op({PatchOp::Kind::Remove, d});
  unmount_tree(node.get());
}

void Runtime::unmount_tree(MNode* node) {
  // Children go first, so the scopes of inner components are dropped before those of the
  // components around them.
  for (auto& c : node->children) unmount_tree(c.get());
  if (node->kind == Node::Kind::Element) elements_.erase(node->dom);
  if (node->kind == Node::Kind::Component && node->instance) {
    node->instance->dirty = false;
    // The scope is dropped while its Instance still exists; only then is the Instance freed.
    scope_drop(node->instance->scope);
    node->instance.reset();
  }
}

// Queues the operations that build an existing subtree again with the same ids, from what the
// mounted nodes hold. No component runs, and hooks and scopes are untouched. Like create, it
// leaves the top nodes for the caller to insert.
void Runtime::recreate(const MNode* m) {
  switch (m->kind) {
    case Node::Kind::Empty: push_op({PatchOp::Kind::CreatePlaceholder, m->dom}); return;
    case Node::Kind::Text: push_op({PatchOp::Kind::CreateText, m->dom, 0, {}, m->text}); return;
    case Node::Kind::Element: {
      push_op({m->ns == Ns::Svg ? PatchOp::Kind::CreateSvg : PatchOp::Kind::CreateElement, m->dom, 0, m->tag, {}});
      for (const auto& a : m->attrs) push_op({PatchOp::Kind::SetAttr, m->dom, 0, a.name, a.value});
      for (const auto& l : m->listeners) push_op({PatchOp::Kind::Listen, m->dom, 0, l.event, listen_flags(l.options)});
      for (const auto& c : m->children) {
        recreate(c.get());
        std::vector<std::uint32_t> doms;
        detail::top_doms(c.get(), doms);
        for (auto d : doms) push_op({PatchOp::Kind::Append, d, m->dom});
      }
      return;
    }
    case Node::Kind::Fragment:
    case Node::Kind::Component:
      for (const auto& c : m->children) recreate(c.get());
      return;
  }
}

void Runtime::rebuild_page() {
  // Operations already waiting are set aside and put back below, so the patch sent here contains
  // only the rebuild.
  Patch saved = std::move(patch_);
  patch_.clear();
  for (const auto& c : root_->children) {
    recreate(c.get());
    insert(c.get(), Place{0, 0});
  }
  Patch patch = std::move(patch_);
  patch_ = std::move(saved);
  if (host_ && !patch.empty()) host_->apply(patch);
}

// The new subtree goes in before the first page node of the old one, and only then is the old one
// removed, since the anchor must still be in the page. Replacing div 4 by span 9 gives: create 9,
// insert 9 before 4, remove 4.
void Runtime::replace(std::unique_ptr<MNode>& slot, Node&& next, Instance* owner) {
  MNode* old = slot.get();
  auto fresh = create(std::move(next), old->parent, owner, old->parent ? inner_ns(old->parent) : Ns::Html);
  Place place{parent_dom_of(old), detail::first_dom(old)};
  insert(fresh.get(), place);
  // The slot holds the new node before the old one is torn down, so the tree is complete while
  // scopes are dropped.
  auto gone = std::move(slot);
  slot = std::move(fresh);
  remove(std::move(gone));
}

// Updates the mounted node in the slot to match the new output, or replaces it. Afterwards the
// slot may hold another node, so pointers to the old one must not be kept. The place matters for
// fragments and components, whose new page nodes go before its anchor; an element gives its
// children a place of its own.
void Runtime::diff(std::unique_ptr<MNode>& slot, Node&& next, const Place& place, Instance* owner) {
  MNode* old = slot.get();
  if (!same_kind(old, next)) {
    replace(slot, std::move(next), owner);
    return;
  }
  old->key = std::move(next.key_);
  switch (old->kind) {
    case Node::Kind::Empty:
      return;
    case Node::Kind::Text:
      if (old->text != next.text_) {
        old->text = std::move(next.text_);
        push_op({PatchOp::Kind::SetText, old->dom, 0, {}, old->text});
      }
      return;
    case Node::Kind::Element: {
      for (const auto& a : next.attrs_) {
        const Attr* was = nullptr;
        for (const auto& o : old->attrs) {
          if (o.name == a.name) was = &o;
        }
        // Only new or changed values are sent; an equal attribute costs no operation.
        if (!was || was->value != a.value) push_op({PatchOp::Kind::SetAttr, old->dom, 0, a.name, a.value});
      }
      for (const auto& o : old->attrs) {
        if (!next.find_attr(o.name)) push_op({PatchOp::Kind::RemoveAttr, old->dom, 0, o.name, {}});
      }
      old->attrs = std::move(next.attrs_);
      for (const auto& l : next.listeners_) {
        auto had = std::find_if(old->listeners.begin(), old->listeners.end(),
                                [&](const Listener& o) { return o.event == l.event; });
        // A changed handler alone sends nothing, because the page knows only the event and its
        // options. The new handler takes effect when the listeners are stored below.
        if (had == old->listeners.end() || !(had->options == l.options)) {
          push_op({PatchOp::Kind::Listen, old->dom, 0, l.event, listen_flags(l.options)});  // replaces the old one
        }
      }
      for (const auto& o : old->listeners) {
        bool kept = std::any_of(next.listeners_.begin(), next.listeners_.end(),
                                [&](const Listener& l) { return o.event == l.event; });
        if (!kept) push_op({PatchOp::Kind::Unlisten, old->dom, 0, o.event, {}});
      }
      old->listeners = std::move(next.listeners_);
      // Anchor 0 means that children added past the last one are appended to this element.
      diff_children(old, std::move(next.children_), Place{old->dom, 0}, owner);
      return;
    }
    case Node::Kind::Fragment:
      diff_children(old, std::move(next.children_), place, owner);
      return;
    case Node::Kind::Component: {
      Instance* inst = old->instance.get();
      // The props are compared before the new body replaces the old one. The body is replaced even
      // if they are equal; a render is skipped only when needs_render agrees as well.
      bool same = inst->body->same_props(*next.component_);
      inst->body = std::move(next.component_);
      if (same && !needs_render(inst)) return;  // equal props, nothing it read changed
      Node out = render_instance(inst);
      diff(old->children.front(), std::move(out), place, inst);
      return;
    }
  }
}

void Runtime::diff_children(MNode* parent, std::vector<Node>&& next, const Place& place, Instance* owner) {
  auto& olds = parent->children;
  // Matching by key needs a key on every child on both sides; one child without a key makes the
  // whole list match by position. Then going from A, B, C to A, C turns B into C and removes the
  // old C.
  bool keyed = !next.empty() && !olds.empty() &&
               std::all_of(next.begin(), next.end(), [](const Node& n) { return !n.key_.empty(); }) &&
               std::all_of(olds.begin(), olds.end(), [](const auto& m) { return !m->key.empty(); });
  if (keyed) {
    diff_keyed(parent, std::move(next), place, owner);
    return;
  }
  Ns inner = inner_ns(parent);
  std::size_t common = std::min(olds.size(), next.size());
  for (std::size_t i = 0; i < common; ++i) {
    // The anchor is the next old sibling, which is still in the page because surplus children are
    // removed only after this loop. The last one uses the anchor of the whole list.
    std::uint32_t anchor = i + 1 < olds.size() ? detail::first_dom(olds[i + 1].get()) : place.anchor;
    diff(olds[i], std::move(next[i]), Place{place.parent_dom, anchor}, owner);
  }
  while (olds.size() > next.size()) {
    auto gone = std::move(olds.back());
    olds.pop_back();
    remove(std::move(gone));
  }
  for (std::size_t i = common; i < next.size(); ++i) {
    // New children go in one by one before the same anchor, which leaves them in order.
    olds.push_back(create(std::move(next[i]), parent, owner, inner));
    insert(olds.back().get(), place);
  }
}

// Reuses old children by key with few moves. From A, B, C, D to A, C, B, E, the head is A and
// source becomes 0, 2, 1, -1. D is removed; of C and B, only B stays. Working backwards, E is
// created, B is left where it is, and C is moved before B.
void Runtime::diff_keyed(MNode* parent, std::vector<Node>&& next, const Place& place, Instance* owner) {
  Ns inner = inner_ns(parent);
  auto olds = std::move(parent->children);
  // The parent's list is empty until the end, so dom_after cannot be used on these children
  // meanwhile; the anchors are tracked by hand below.
  parent->children.clear();
  std::vector<std::ptrdiff_t> source(next.size(), -1);
  std::vector<bool> used(olds.size(), false);
  // The common head (a log that grew, a list edited at its end) matches in place,
  // without the key map.
  std::size_t head = 0;
  while (head < olds.size() && head < next.size() && olds[head]->key == next[head].key_ &&
         same_kind(olds[head].get(), next[head])) {
    source[head] = static_cast<std::ptrdiff_t>(head);
    used[head] = true;
    ++head;
  }
  if (head < olds.size() && head < next.size()) {
    // The map's keys are views into the old nodes' keys. It is gone before any of those nodes is
    // removed or given a new key.
    std::unordered_map<std::string_view, std::size_t> old_at;
    old_at.reserve(olds.size() - head);
    for (std::size_t i = head; i < olds.size(); ++i) old_at.emplace(olds[i]->key, i);  // the first of equal keys wins
    for (std::size_t j = head; j < next.size(); ++j) {
      auto it = old_at.find(next[j].key_);
      // A key repeated in the new list finds its old node already used, so the later child is
      // created anew.
      if (it == old_at.end() || used[it->second]) continue;
      if (!same_kind(olds[it->second].get(), next[j])) continue;  // same key, other kind: made anew
      source[j] = static_cast<std::ptrdiff_t>(it->second);
      used[it->second] = true;
    }
  }
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (!used[i]) remove(std::move(olds[i]));
  }
  std::vector<bool> stays(next.size(), false);
  // The head can stay as it is: its old positions are lower than those of the rest, so it extends
  // whatever increasing run the rest has.
  std::fill(stays.begin(), stays.begin() + static_cast<std::ptrdiff_t>(head), true);
  if (head < next.size()) {
    std::vector<std::ptrdiff_t> rest(source.begin() + static_cast<std::ptrdiff_t>(head), source.end());
    std::vector<bool> rest_stays = longest_increasing(rest);
    std::copy(rest_stays.begin(), rest_stays.end(), stays.begin() + static_cast<std::ptrdiff_t>(head));
  }

  std::vector<std::unique_ptr<MNode>> result(next.size());
  std::uint32_t anchor = place.anchor;
  // Going from the end, what follows position k is already in its final place, and its first page
  // node is the anchor for k.
  for (std::size_t k = next.size(); k-- > 0;) {
    Place here{place.parent_dom, anchor};
    if (source[k] < 0) {
      result[k] = create(std::move(next[k]), parent, owner, inner);
      insert(result[k].get(), here);
    } else {
      result[k] = std::move(olds[static_cast<std::size_t>(source[k])]);
      // The move comes before the diff, which may replace the node: the replacement goes in where
      // the old node stands, so that has to be the right place already.
      if (!stays[k]) insert(result[k].get(), here);  // a move
      diff(result[k], std::move(next[k]), here, owner);
    }
    // This is read after the diff, which may have changed the child's first page node.
    anchor = detail::first_dom(result[k].get());
  }
  parent->children = std::move(result);
}

}  // namespace ui
