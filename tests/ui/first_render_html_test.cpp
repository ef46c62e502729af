// The first render as page markup: what the bridge parses and takes over must be
// the very tree the patch builds, else the patch is left to build it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/first_render_html.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::PatchOp;
using K = PatchOp::Kind;

// Shortens the tables below. The braces fill the fields of PatchOp by position, so these
// parameters must keep the order of its members; a field the kind does not use stays 0 or empty.
PatchOp op(K kind, std::uint32_t id, std::uint32_t other = 0, std::string name = {}, std::string value = {}) {
  return PatchOp{kind, id, other, std::move(name), std::move(value)};
}

TEST(FirstRenderHtml, BuildsTheTreeAsMarkupWithItsOrder) {
  // Append names the node first and its new parent second, and parent 0 is the root: 2 goes into
  // 1, and 1 goes into 0 last. The button 3 gets its svg child 5 after the placeholder 4 was
  // placed, so creation order and document order differ.
  const ui::Patch patch = {
      op(K::CreateElement, 1, 0, "main"),
      op(K::SetAttr, 1, 0, "class", "a\"b&c"),
      op(K::CreateText, 2, 0, {}, "1 < 2 & \"x\""),
      op(K::Append, 2, 1),
      op(K::CreateElement, 3, 0, "button"),
      op(K::Listen, 3, 0, "click", "s"),
      op(K::CreatePlaceholder, 4),
      op(K::Append, 3, 1),
      op(K::Append, 4, 1),
      op(K::CreateSvg, 5, 0, "svg"),
      op(K::SetAttr, 5, 0, "viewBox", "0 0 1 1"),
      op(K::CreateSvg, 6, 0, "path"),
      op(K::Append, 6, 5),
      op(K::Append, 5, 3),
      op(K::CreateElement, 7, 0, "input"),
      op(K::SetAttr, 7, 0, "value", "</div>"),
      op(K::Append, 7, 1),
      op(K::Append, 1, 0),
  };
  const auto markup = ui::first_render_html(patch);
  ASSERT_TRUE(markup);
  // A quote is escaped in an attribute but stays as it is in text. The input has no end tag, the
  // placeholder becomes an empty comment, and the listener leaves no trace in the markup.
  EXPECT_EQ(markup->html,
            "<main class=\"a&quot;b&amp;c\">1 &lt; 2 &amp; \"x\"<button><svg viewBox=\"0 0 1 1\"><path></path></svg>"
            "</button><!----><input value=\"&lt;/div&gt;\"></main>");
  // One entry per node: its id, a letter for element, text or comment, and its parent's id. The
  // list follows the markup, so 5 and 6 stand before 4 although 4 was appended first.
  EXPECT_EQ(markup->order, R"([[1,"e",0],[2,"t",1],[3,"e",1],[5,"e",3],[6,"e",5],[4,"c",1],[7,"e",1]])");
}

TEST(FirstRenderHtml, AStylesheetKeepsItsTextAsItIs) {
  // An HTML parser does not decode entities inside style, so escaping > or & here would change the
  // stylesheet.
  const auto markup = ui::first_render_html({op(K::CreateElement, 1, 0, "style"),
                                             op(K::CreateText, 2, 0, {}, "a > b { content: \"&\" }"),
                                             op(K::Append, 2, 1), op(K::Append, 1, 0)});
  ASSERT_TRUE(markup);
  EXPECT_EQ(markup->html, "<style>a > b { content: \"&\" }</style>");
  EXPECT_EQ(markup->order, R"([[1,"e",0],[2,"t",1]])");
}

TEST(FirstRenderHtml, LeavesToTheScriptWhatMarkupCannotGiveBack) {
  // A patch whose result must be empty; why is printed when markup is made after all.
  struct Case {
    const char* why;
    ui::Patch patch;
  };
  const std::vector<Case> cases = {
      {"two texts in a row parse as one",
       {op(K::CreateText, 1, 0, {}, "a"), op(K::CreateText, 2, 0, {}, "b"), op(K::Append, 1, 0), op(K::Append, 2, 0)}},
      {"an empty text parses as nothing", {op(K::CreateText, 1, 0, {}, ""), op(K::Append, 1, 0)}},
      {"a line end as CR comes back as LF", {op(K::CreateText, 1, 0, {}, "a\rb"), op(K::Append, 1, 0)}},
      {"raw text content",
       {op(K::CreateElement, 1, 0, "textarea"), op(K::CreateText, 2, 0, {}, "x"), op(K::Append, 2, 1),
        op(K::Append, 1, 0)}},
      {"content in a void element",
       {op(K::CreateElement, 1, 0, "input"), op(K::CreateText, 2, 0, {}, "x"), op(K::Append, 2, 1),
        op(K::Append, 1, 0)}},
      {"an SVG element outside <svg>", {op(K::CreateSvg, 1, 0, "path"), op(K::Append, 1, 0)}},
      {"an attribute set twice",
       {op(K::CreateElement, 1, 0, "div"), op(K::SetAttr, 1, 0, "id", "a"), op(K::SetAttr, 1, 0, "id", "b"),
        op(K::Append, 1, 0)}},
      {"a node left unplaced", {op(K::CreateElement, 1, 0, "div"), op(K::CreateElement, 2, 0, "div"), op(K::Append, 1, 0)}},
      {"nodes placed only below each other",
       {op(K::CreateElement, 1, 0, "div"), op(K::CreateElement, 2, 0, "div"), op(K::Append, 1, 2),
        op(K::Append, 2, 1)}},
      {"a patch that changes nodes already there", {op(K::SetText, 9, 0, {}, "x")}},
      {"a removal", {op(K::CreateElement, 1, 0, "div"), op(K::Append, 1, 0), op(K::Remove, 1)}},
      {"an upper-case HTML tag", {op(K::CreateElement, 1, 0, "DIV"), op(K::Append, 1, 0)}},
      {"a stylesheet holding its own end tag",
       {op(K::CreateElement, 1, 0, "style"), op(K::CreateText, 2, 0, {}, "a{}</STYLE><b>"), op(K::Append, 2, 1),
        op(K::Append, 1, 0)}},
  };
  for (const Case& c : cases) EXPECT_FALSE(ui::first_render_html(c.patch)) << c.why;
}

// A real first render: the markup holds every node the patch makes.
ui::Node Picker() {
  auto count = ui::use_signal(0);
  return ui::div()
      .cls("picker")
      .child(ui::h1().text("Projects"))
      .child(ui::button().on_click([count] { count.set(count.peek() + 1); }).text("Open…"));
}

TEST(FirstRenderHtml, TakesARenderersFirstPatch) {
  struct Keep final : ui::Host {
    // Keeps the first patch that holds an operation; the copy outlives the call, and later patches
    // leave it alone.
    void apply(const ui::Patch& p) override {
      if (first.empty()) first = p;
    }
    // Picker starts no script, so the three eval calls need no body.
    void eval(std::uint64_t, const std::string&) override {}
    void send_to_eval(std::uint64_t, const std::string&) override {}
    void drop_eval(std::uint64_t) override {}
    ui::Patch first;
  };
  // Executor and host are declared before the runtime that uses them, so they are destroyed after
  // it.
  ui::ManualExecutor executor;
  Keep host;
  ui::Runtime runtime(executor, &host);
  runtime.mount(ui::component(Picker));
  // Runs the queued work to its end before the patch is read.
  executor.run_until_idle();
  const auto markup = ui::first_render_html(host.first);
  ASSERT_TRUE(markup);
  EXPECT_EQ(markup->html, "<div class=\"picker\"><h1>Projects</h1><button>Open…</button></div>");
}

}  // namespace
