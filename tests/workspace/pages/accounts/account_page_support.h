// Helpers for the Accounts cards' tests: buttons and fields found by their
// visible text, since the cards' controls share their classes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/workspace_fixture.h"
#include "ui/headless.h"

namespace mq::test {

class AccountsPageTest : public WorkspaceTest {
 protected:
  // The first button whose text (trimmed of the spinner's space) is `label`.
  const ui::DomNode* button(std::string_view label) {
    for (const ui::DomNode* b : host().find_all("button")) {
      if (b->text() == label) return b;
    }
    return nullptr;
  }
  bool disabled(std::string_view label) {
    const ui::DomNode* b = button(label);
    return b != nullptr && b->attr("disabled").has_value();
  }
  // Clicks like the page: false when there is no such button or it is disabled.
  bool press(std::string_view label) {
    const ui::DomNode* b = button(label);
    if (b == nullptr || b->attr("disabled")) return false;
    send(b, ui::Event{"click", {}, {}});
    return true;
  }
  // The control under the field labelled `label` (`tag`: "input", "select").
  const ui::DomNode* control(std::string_view label, std::string_view tag = "input") {
    for (const ui::DomNode* f : host().find_all(".build-config-field, .settings-field")) {
      const ui::DomNode* l = nullptr;
      for (const ui::DomNode* c : f->children()) {
        if (c->tag() == "label") l = c;
      }
      if (l == nullptr || l->text() != label) continue;
      for (const ui::DomNode* n : host().find_all(std::string(tag))) {
        for (const ui::DomNode* p = n; p != nullptr; p = p->parent()) {
          if (p == f) return n;
        }
      }
    }
    return nullptr;
  }
  bool type(std::string_view label, std::string text) {
    const ui::DomNode* n = control(label);
    if (n == nullptr || n->attr("disabled")) return false;
    send(n, ui::Event{"input", std::move(text), {}});
    return true;
  }
  bool choose(std::string_view label, std::string value) {
    const ui::DomNode* n = control(label, "select");
    if (n == nullptr) return false;
    send(n, ui::Event{"change", std::move(value), {}});
    return true;
  }
  std::vector<std::string> texts(std::string_view selector) {
    std::vector<std::string> out;
    for (const ui::DomNode* n : host().find_all(selector)) out.push_back(n->text());
    return out;
  }
  std::string text_of(std::string_view selector) {
    const ui::DomNode* n = host().find(selector);
    return n == nullptr ? std::string("<none>") : n->text();
  }
  // Answers every file dialog with `path` (empty: cancelled).
  void answer_dialogs(std::string path) {
    host().set_dialog_responder([path](const ui::FileDialog&) {
      return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
    });
  }

 private:
  void send(const ui::DomNode* n, ui::Event event) {
    ASSERT_TRUE(host().runtime().dispatch_event(n->id(), std::move(event)));
    host().settle();
  }
};

}  // namespace mq::test
