/*
 * Builds the virtual DOM values: free functions create nodes of each kind, and private setters
 * behind the chained builder methods fill them in. Attributes and listeners live in vectors
 * searched linearly, and the setters keep each name unique.
 */
#include "ui/node.h"

namespace ui {

// The pointer refers into attrs_, so adding an attribute afterwards may invalidate it.
const std::string* Node::find_attr(std::string_view name) const {
  for (const auto& a : attrs_) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

Node Node::make_element(std::string tag, Ns ns) {
  Node n;
  n.kind_ = Kind::Element;
  n.ns_ = ns;
  n.tag_ = std::move(tag);
  return n;
}

Node Node::make_text(std::string content) {
  Node n;
  n.kind_ = Kind::Text;
  n.text_ = std::move(content);
  return n;
}

// Overwriting in place keeps the first position: setting class, id, then class again leaves class
// first.
void Node::set_attr(std::string name, std::string value) {
  for (auto& a : attrs_) {
    if (a.name == name) {
      a.value = std::move(value);
      return;
    }
  }
  attrs_.push_back(Attr{std::move(name), std::move(value)});
}

// A repeated event replaces the options too, so flags given earlier do not carry over.
void Node::add_listener(std::string event, Handler handler, EventOptions options) {
  for (auto& l : listeners_) {
    if (l.event == event) {
      l.handler = std::move(handler);
      l.options = options;
      return;
    }
  }
  listeners_.push_back(Listener{std::move(event), std::move(handler), options});
}

void Node::append_children(std::vector<Node> nodes) {
  if (children_.empty()) {
    children_ = std::move(nodes);
    return;
  }
  children_.reserve(children_.size() + nodes.size());
  for (auto& n : nodes) children_.push_back(std::move(n));
}

Node h(std::string tag) { return Node::make_element(std::move(tag), Ns::Html); }
Node svg_h(std::string tag) { return Node::make_element(std::move(tag), Ns::Svg); }
Node text(std::string content) { return Node::make_text(std::move(content)); }

Node fragment(std::vector<Node> nodes) {
  Node n;
  // Stays Kind::Empty, so no fragment without children is made here.
  if (nodes.empty()) return n;
  n.kind_ = Node::Kind::Fragment;
  n.children_ = std::move(nodes);
  return n;
}

Node empty() { return Node(); }

namespace detail {
// Copies of the node share this one const body.
Node component_node(std::shared_ptr<const ComponentBody> body) {
  Node n;
  n.kind_ = Node::Kind::Component;
  n.component_ = std::move(body);
  return n;
}
}  // namespace detail

}  // namespace ui
