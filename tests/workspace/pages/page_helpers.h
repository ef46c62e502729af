// Small helpers of the step pages' tests: texts of the matching nodes, and a click
// on the matching node with a given text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/headless.h"

namespace mq::test {

inline std::vector<std::string> texts_of(const ui::TestHost& host, std::string_view selector) {
  std::vector<std::string> out;
  for (const ui::DomNode* n : host.find_all(selector)) out.push_back(n->text());
  return out;
}

// Clicks the first node matching `selector` whose text is `text`; false when none.
inline bool click_text(ui::TestHost& host, std::string_view selector, std::string_view text) {
  for (const ui::DomNode* n : host.find_all(selector)) {
    if (n->text() != text) continue;
    if (!host.runtime().dispatch_event(n->id(), ui::Event{"click", {}, {}})) return false;
    host.settle();
    return true;
  }
  return false;
}

// Sends an input event with `value` to the `index`-th node matching `selector`.
inline bool input_at(ui::TestHost& host, std::string_view selector, std::size_t index, std::string value) {
  const auto nodes = host.find_all(selector);
  if (index >= nodes.size()) return false;
  if (!host.runtime().dispatch_event(nodes[index]->id(), ui::Event{"input", std::move(value), {}})) return false;
  host.settle();
  return true;
}

inline bool click_at(ui::TestHost& host, std::string_view selector, std::size_t index) {
  const auto nodes = host.find_all(selector);
  if (index >= nodes.size()) return false;
  if (!host.runtime().dispatch_event(nodes[index]->id(), ui::Event{"click", {}, {}})) return false;
  host.settle();
  return true;
}

}  // namespace mq::test
