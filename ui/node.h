// The virtual DOM: what a component returns. A Node is an element (HTML or SVG)
// with attributes, event handlers and children, a text node (always shown as text,
// never parsed as markup), a fragment of nodes, a component, or nothing.
//
//   return ui::div().cls("card").child(
//       ui::h1().text("Build"),
//       ui::button().cls("btn").on_click([=] { count.set(count.peek() + 1); }).text("Go"));
//
// Event options: a close button inside a clickable card stops the click there,
// a form keeps the page from loading again on submit:
//   ui::div().cls("card").on_click(open).child(
//       ui::button().cls("close").on_click(close, {.stop_propagation = true}));
//   ui::form().on("submit", [=](const ui::Event&) { save(); }, {.prevent_default = true});
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace ui {

class Node;

// What the page reports with an event: `value` is the text of an input event, the
// checkbox state "true"/"false" (or the control's value) of a change event;
// `key` is the key of a keydown event.
struct Event {
  std::string name;
  std::string value;
  std::string key;
};

using Handler = std::function<void(const Event&)>;

// What the page does with an event besides reporting it, like the DOM's
// preventDefault() and stopPropagation(); the headless host does the same.
struct EventOptions {
  bool prevent_default = false;   // no default action (a form's submit, a link's navigation)
  bool stop_propagation = false;  // listeners of the ancestors do not get the event
  friend bool operator==(const EventOptions&, const EventOptions&) = default;
};

enum class Ns : std::uint8_t { Html, Svg };

struct Attr {
  std::string name;
  std::string value;
};

struct Listener {
  std::string event;
  Handler handler;
  EventOptions options;
};

namespace detail {

// A component with its props, type-erased. Two nodes name the same component
// when `fn` and `props_type` match.
struct ComponentBody {
  ComponentBody(std::uintptr_t f, std::type_index t) : fn(f), props_type(t) {}
  virtual ~ComponentBody() = default;
  virtual Node render() const = 0;
  // True when both props compare equal; false when they differ or cannot be compared.
  virtual bool same_props(const ComponentBody& other) const = 0;
  std::uintptr_t fn;
  std::type_index props_type;
};

}  // namespace detail

#define UI_NODE_BUILDER(signature, body) \
  Node& signature& {                     \
    body;                                \
    return *this;                        \
  }                                      \
  Node&& signature&& {                   \
    body;                                \
    return std::move(*this);             \
  }

class Node {
 public:
  enum class Kind : std::uint8_t { Empty, Text, Element, Fragment, Component };

  Node() = default;

  // Sets an attribute (replacing an earlier value of the same name).
  UI_NODE_BUILDER(attr(std::string name, std::string value), set_attr(std::move(name), std::move(value)))
  // Sets the attribute only when a value is given.
  UI_NODE_BUILDER(attr_opt(std::string name, std::optional<std::string> value),
                  if (value) set_attr(std::move(name), std::move(*value)))
  // A boolean attribute ("disabled", "checked"): present when `on`.
  UI_NODE_BUILDER(flag(std::string name, bool on), if (on) set_attr(std::move(name), ""))
  UI_NODE_BUILDER(cls(std::string value), set_attr("class", std::move(value)))
  UI_NODE_BUILDER(id(std::string value), set_attr("id", std::move(value)))
  // Identity among siblings: keyed children are matched by key, not position.
  UI_NODE_BUILDER(key(std::string k), key_ = std::move(k))

  // One handler per event name (a later one replaces an earlier one).
  UI_NODE_BUILDER(on(std::string event, Handler handler, EventOptions options = {}),
                  add_listener(std::move(event), std::move(handler), options))
  UI_NODE_BUILDER(on_click(std::function<void()> fn, EventOptions options = {}),
                  add_listener("click", [fn = std::move(fn)](const Event&) { fn(); }, options))
  // The control's text after each edit.
  UI_NODE_BUILDER(on_input(std::function<void(const std::string&)> fn),
                  add_listener("input", [fn = std::move(fn)](const Event& e) { fn(e.value); }, {}))
  // A checkbox reports "true" or "false"; other controls their value.
  UI_NODE_BUILDER(on_change(std::function<void(const std::string&)> fn),
                  add_listener("change", [fn = std::move(fn)](const Event& e) { fn(e.value); }, {}))
  // The key's name as the page reports it ("Enter", "Escape", "a").
  UI_NODE_BUILDER(on_keydown(std::function<void(const std::string&)> fn, EventOptions options = {}),
                  add_listener("keydown", [fn = std::move(fn)](const Event& e) { fn(e.key); }, options))

  // Appends children; empty nodes are kept as placeholders so positions stay stable.
  template <typename... Nodes>
  Node& child(Nodes&&... nodes) & {
    (children_.push_back(Node(std::forward<Nodes>(nodes))), ...);
    return *this;
  }
  template <typename... Nodes>
  Node&& child(Nodes&&... nodes) && {
    (children_.push_back(Node(std::forward<Nodes>(nodes))), ...);
    return std::move(*this);
  }
  UI_NODE_BUILDER(children(std::vector<Node> nodes), append_children(std::move(nodes)))
  // Appends a text node.
  UI_NODE_BUILDER(text(std::string content), children_.push_back(make_text(std::move(content))))

  // The attribute's value, or nothing.
  const std::string* find_attr(std::string_view name) const;

  static Node make_element(std::string tag, Ns ns);
  static Node make_text(std::string content);

  // Read by the renderer and by tests.
  Kind kind_ = Kind::Empty;
  Ns ns_ = Ns::Html;
  std::string tag_;
  std::string text_;
  std::string key_;
  std::vector<Attr> attrs_;
  std::vector<Listener> listeners_;
  std::vector<Node> children_;
  std::shared_ptr<const detail::ComponentBody> component_;

 private:
  void set_attr(std::string name, std::string value);
  void add_listener(std::string event, Handler handler, EventOptions options);
  void append_children(std::vector<Node> nodes);
};

#undef UI_NODE_BUILDER

// An HTML element.
Node h(std::string tag);
// An SVG element (its children are SVG elements too).
Node svg_h(std::string tag);
// A text node; its content is shown as text, whatever characters it holds.
Node text(std::string content);
// Several nodes in place of one; an empty list is the same as empty().
Node fragment(std::vector<Node> nodes);
// Nothing (a placeholder keeps its place among siblings).
Node empty();

#define UI_TAG(name) \
  inline Node name() { return h(#name); }
UI_TAG(a)
UI_TAG(article)
UI_TAG(aside)
UI_TAG(button)
UI_TAG(code)
UI_TAG(details)
UI_TAG(div)
UI_TAG(em)
UI_TAG(footer)
UI_TAG(form)
UI_TAG(h1)
UI_TAG(h2)
UI_TAG(h3)
UI_TAG(h4)
UI_TAG(header)
UI_TAG(img)
UI_TAG(input)
UI_TAG(label)
UI_TAG(li)
UI_TAG(nav)
UI_TAG(ol)
UI_TAG(option)
UI_TAG(p)
UI_TAG(pre)
UI_TAG(section)
UI_TAG(select)
UI_TAG(small)
UI_TAG(span)
UI_TAG(strong)
UI_TAG(style)
UI_TAG(summary)
UI_TAG(textarea)
UI_TAG(ul)
#undef UI_TAG

namespace svg {
inline Node svg() { return svg_h("svg"); }
inline Node path() { return svg_h("path"); }
inline Node circle() { return svg_h("circle"); }
inline Node rect() { return svg_h("rect"); }
inline Node line() { return svg_h("line"); }
inline Node polyline() { return svg_h("polyline"); }
inline Node g() { return svg_h("g"); }
}  // namespace svg

namespace detail {

template <typename P>
struct PropsBody final : ComponentBody {
  using Fn = Node (*)(const P&);
  PropsBody(Fn f, P p)
      : ComponentBody(reinterpret_cast<std::uintptr_t>(f), typeid(P)), render_fn(f), props(std::move(p)) {}
  Node render() const override { return render_fn(props); }
  bool same_props(const ComponentBody& other) const override {
    if constexpr (std::equality_comparable<P>) {
      const auto& o = static_cast<const PropsBody&>(other);
      return props == o.props;
    } else {
      return false;
    }
  }
  Fn render_fn;
  P props;
};

struct NoPropsBody final : ComponentBody {
  using Fn = Node (*)();
  explicit NoPropsBody(Fn f) : ComponentBody(reinterpret_cast<std::uintptr_t>(f), typeid(void)), render_fn(f) {}
  Node render() const override { return render_fn(); }
  bool same_props(const ComponentBody&) const override { return true; }
  Fn render_fn;
};

Node component_node(std::shared_ptr<const ComponentBody> body);

}  // namespace detail

// A component: a function of its props that returns a node. It keeps its state
// (hooks) across renders while it stays at the same place (or key) with the same
// function. A parent's re-render renders it again unless its props compare equal:
// a props type opts in by having operator== (`bool operator==(const P&) const =
// default;`), and such a child renders only when its props or what it read
// changed, so a long keyed list of rows renders only the rows that changed. Props
// without operator== always render again with the parent.
//
// A component that throws while rendering shows, in its place, a card "Something
// went wrong: <what>" with a "Try again" button that renders it again; the text
// also goes to stderr, and the rest of the window keeps working.
template <typename P>
Node component(Node (*fn)(const P&), P props) {
  return detail::component_node(std::make_shared<detail::PropsBody<P>>(fn, std::move(props)));
}
inline Node component(Node (*fn)()) { return detail::component_node(std::make_shared<detail::NoPropsBody>(fn)); }

}  // namespace ui
