// The headless host's in-memory DOM: selectors and patch checking.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::PatchOp;

TEST(Headless, SelectorsFindInDocumentOrder) {
  ui::TestHost host;
  host.mount(ui::section()
                 .id("top")
                 .cls("drawer drawer-open")
                 .child(ui::div().cls("drawer-bar").child(
                            ui::button().cls("drawer-chip").attr("data-kind", "build").text("Build"),
                            ui::button().cls("drawer-chip drawer-chip-active").attr("data-kind", "play").text("Play")),
                        ui::div().cls("drawer-body").child(ui::p().cls("log-line").text("one"),
                                                            ui::div().child(ui::p().cls("log-line").text("two")))));
  struct Case {
    const char* selector;
    const char* texts;  // the matches' texts, joined by "|"
  };
  // The expected texts follow the document and not the selector: in the list with a comma Play
  // comes first, although p.log-line is named before the button.
  for (const Case& c : {Case{"button", "Build|Play"},
                        Case{".drawer-chip.drawer-chip-active", "Play"},
                        Case{"#top .drawer-chip", "Build|Play"},
                        Case{"[data-kind=play]", "Play"},
                        Case{"button[data-kind=\"build\"]", "Build"},
                        Case{"[data-kind]", "Build|Play"},
                        Case{".drawer-body > p", "one"},
                        Case{".drawer-body p", "one|two"},
                        Case{"section > .drawer-body > div > p", "two"},
                        Case{"p.log-line, button.drawer-chip-active", "Play|one|two"},
                        Case{".missing", ""}}) {
    std::string got;
    // The bar goes in only once something is there, so no match at all gives an empty string.
    for (const auto* n : host.find_all(c.selector)) got += (got.empty() ? "" : "|") + n->text();
    EXPECT_EQ(got, c.texts) << c.selector;
  }
  // These two selectors cannot be parsed and throw, unlike .missing above, which simply finds
  // nothing.
  EXPECT_THROW(host.find("p >"), std::logic_error);
  EXPECT_THROW(host.find("[open"), std::logic_error);
}

TEST(Headless, RejectsPatchesThatCannotApply) {
  ui::HeadlessDom dom;
  // Starts from a single div with id 1 below the root, which is 0.
  dom.apply({{PatchOp::Kind::CreateElement, 1, 0, "div", {}}, {PatchOp::Kind::Append, 1, 0, {}, {}}});
  // In turn: an attribute on the unknown id 7, a second node with the id 1, the root put below a
  // node, a cycle, and the removal of the root.
  const ui::Patch bad[] = {
      {{PatchOp::Kind::SetAttr, 7, 0, "class", "x"}},
      {{PatchOp::Kind::CreateElement, 1, 0, "p", {}}},
      {{PatchOp::Kind::Append, 0, 1, {}, {}}},
      // a node moved under its own child
      {{PatchOp::Kind::CreateElement, 2, 0, "p", {}}, {PatchOp::Kind::Append, 2, 1, {}, {}},
       {PatchOp::Kind::Append, 1, 2, {}, {}}},
      {{PatchOp::Kind::Remove, 0, 0, {}, {}}},
  };
  // All patches go to the same dom, and each must throw whatever the one before it left behind.
  for (const auto& patch : bad) EXPECT_THROW(dom.apply(patch), std::logic_error);
}

}  // namespace
