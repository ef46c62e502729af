// The renderer: patches, keyed children, text escaping, SVG, events.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::Node;
using ui::PatchOp;
using ui::Signal;

// Counts the operations by kind. A kind that does not occur reads as 0 through operator[].
std::map<PatchOp::Kind, int> op_counts(const ui::Patch& patch) {
  std::map<PatchOp::Kind, int> counts;
  for (const auto& op : patch) ++counts[op.kind];
  return counts;
}

struct ListProps {
  Signal<std::vector<std::string>>* items;
  bool keyed;
};

// Each row is an li with one text inside, so a new row costs four operations. With keyed the text
// is the key too, so the texts must differ from each other.
Node List(const ListProps& p) {
  auto items = ui::use_signal(std::vector<std::string>{});
  *p.items = items;
  std::vector<Node> rows;
  for (const auto& item : items.read()) {
    Node li = ui::li().text(item);
    if (p.keyed) li.key(item);
    rows.push_back(std::move(li));
  }
  return ui::ul().children(std::move(rows));
}

std::string joined(const ui::TestHost& host) {
  std::string out;
  for (const auto* li : host.find_all("li")) out += li->text();
  return out;
}

TEST(Keyed, ReorderInsertAndRemoveMakeTheMinimalPatch) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
    int moves;    // InsertBefore/Append of kept nodes
    int creates;  // new list items
    int removes;
  };
  // The number of moves is the least possible: nodes whose order does not change stay where they
  // are. To reverse four rows one can stay and 3 move; to swap the ends b and c stay and 2 move.
  const Case cases[] = {
      {"last to front", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 1, 0, 0},
      {"first to back", {"a", "b", "c", "d"}, {"b", "c", "d", "a"}, 1, 0, 0},
      {"swap ends", {"a", "b", "c", "d"}, {"d", "b", "c", "a"}, 2, 0, 0},
      {"reverse", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, 3, 0, 0},
      {"insert in the middle", {"a", "b", "c"}, {"a", "x", "b", "c"}, 0, 1, 0},
      {"insert at the front", {"a", "b", "c"}, {"x", "a", "b", "c"}, 0, 1, 0},
      {"remove from the middle", {"a", "b", "c"}, {"a", "c"}, 0, 0, 1},
      {"remove and move", {"a", "b", "c", "d"}, {"d", "b"}, 1, 0, 2},
      {"unchanged", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ui::TestHost host;
    Signal<std::vector<std::string>> items;
    host.mount(ui::component(List, ListProps{&items, true}));
    items.set(c.before);
    host.settle();
    std::map<std::string, std::uint32_t> ids;
    // Remembers the id of each row by its text. The same id after the change proves that the node
    // was kept and not made again.
    for (const auto* li : host.find_all("li")) ids[li->text()] = li->id();
    std::size_t patches = host.patch_count();

    items.set(c.after);
    host.settle();
    std::string expected;
    for (const auto& s : c.after) expected += s;
    EXPECT_EQ(joined(host), expected) << c.name;
    for (const auto* li : host.find_all("li")) {
      if (ids.count(li->text())) {
        EXPECT_EQ(li->id(), ids[li->text()]) << c.name << ": node kept";
      }
    }
    // With the lists equal no patch is sent, and last_patch() would still be the one that built
    // the rows, so the counts below would not fit.
    if (c.moves + c.creates + c.removes == 0) {
      EXPECT_EQ(host.patch_count(), patches) << c.name << ": nothing to apply";
      continue;
    }
    auto counts = op_counts(host.last_patch());
    // Append also puts a new text into its li, once per CreateText, so those are taken off. An
    // inserted x gives one InsertBefore, one Append and one CreateText: 1 + (1 - 1) = 1 placed
    // row.
    int placed = counts[PatchOp::Kind::InsertBefore] +
                 (counts[PatchOp::Kind::Append] - counts[PatchOp::Kind::CreateText]);
    EXPECT_EQ(placed, c.moves + c.creates) << c.name;
    EXPECT_EQ(counts[PatchOp::Kind::CreateElement], c.creates) << c.name;
    EXPECT_EQ(counts[PatchOp::Kind::Remove], c.removes) << c.name;
    EXPECT_EQ(counts[PatchOp::Kind::SetText], 0) << c.name;
  }
}

TEST(Unkeyed, ChangesByPosition) {
  ui::TestHost host;
  Signal<std::vector<std::string>> items;
  host.mount(ui::component(List, ListProps{&items, false}));
  items.set({"a", "b", "c"});
  host.settle();
  // Without keys the rows stay in place and take new texts: a becomes c, b becomes a, c becomes b,
  // three SetText and nothing else.
  items.set({"c", "a", "b"});
  host.settle();
  EXPECT_EQ(joined(host), "cab");
  EXPECT_EQ(op_counts(host.last_patch())[PatchOp::Kind::SetText], 3);
  EXPECT_EQ(host.last_patch().size(), 3u);
}

TEST(Log, AppendingALineCostsTheSamePatchAtAnyLength) {
  std::vector<std::size_t> sizes;
  // The lengths are a thousandfold apart, so any cost per existing line would show in the patch.
  for (std::size_t lines : {10u, 10000u}) {
    ui::TestHost host;
    Signal<std::vector<std::string>> items;
    host.mount(ui::component(List, ListProps{&items, false}));
    std::vector<std::string> log;
    for (std::size_t i = 0; i < lines; ++i) log.push_back("line " + std::to_string(i));
    items.set(log);
    host.settle();
    // The guard from write() is a temporary and ends with this statement, which is when the list's
    // reader hears of the new line.
    items.write()->push_back("one more");
    host.settle();
    ASSERT_EQ(host.find_all("li").size(), lines + 1);
    EXPECT_EQ(host.find_all("li").back()->text(), "one more");
    sizes.push_back(host.last_patch().size());
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_EQ(sizes[1], 4u);  // create li, create text, put text in li, put li in list
}

TEST(Text, IsNeverMarkup) {
  ui::TestHost host;
  const std::string hostile = "<img src=x onerror=alert(1)> & \"quotes\"";
  host.mount(ui::div().attr("title", hostile).text(hostile));
  EXPECT_TRUE(host.find_all("img").empty());
  EXPECT_EQ(host.find("div")->text(), hostile);
  // The quote is escaped in the attribute, where it would end the value, and left alone in the
  // text.
  EXPECT_EQ(host.html(),
            "<div title=\"&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quotes&quot;\">"
            "&lt;img src=x onerror=alert(1)&gt; &amp; \"quotes\"</div>");
  // ct is the operation that creates a text node, so the page gets the string as text and not as
  // markup.
  std::string json = ui::patch_json(host.last_patch());
  EXPECT_NE(json.find(R"(["ct",)"), std::string::npos);
}

TEST(Svg, ElementsAndTheirChildrenAreInTheSvgNamespace) {
  ui::TestHost host;
  // The g made with ui::h says nothing of SVG; the renderer takes the namespace from the parent.
  // The div stays outside the three CreateSvg operations.
  host.mount(ui::div().child(ui::svg::svg()
                                 .cls("icon")
                                 .attr("viewBox", "0 0 24 24")
                                 .attr("aria-hidden", "true")
                                 .child(ui::svg::path().attr("d", "M20 6L9 17l-5-5"), ui::h("g"))));
  EXPECT_FALSE(host.find("div")->is_svg());
  EXPECT_TRUE(host.find("svg.icon")->is_svg());
  EXPECT_TRUE(host.find("path")->is_svg());
  EXPECT_TRUE(host.find("g")->is_svg());  // inherited from its parent
  int svg_creates = op_counts(host.last_patch())[PatchOp::Kind::CreateSvg];
  EXPECT_EQ(svg_creates, 3);
}

struct FormProps {
  Signal<std::vector<std::string>>* seen;
};

Node Form(const FormProps& p) {
  auto seen = ui::use_signal(std::vector<std::string>{});
  *p.seen = seen;
  // Each handler takes a copy of log, and with it of the signal handle. Form writes seen but does
  // not read it, so logging causes no new render.
  auto log = [seen](std::string what) { seen.write()->push_back(std::move(what)); };
  return ui::div()
      .cls("form")
      .on_click([log] { log("div click"); })
      .child(ui::button().cls("go").on_click([log] { log("click"); }).child(ui::span().cls("inner").text("Go")),
             ui::button().cls("off").flag("disabled", true).on_click([log] { log("disabled click"); }),
             ui::input().attr("type", "text").on_input([log](const std::string& v) { log("input " + v); }),
             ui::input().attr("type", "checkbox").on_change([log](const std::string& v) { log("change " + v); }),
             ui::input().cls("keys").on_keydown([log](const std::string& k) { log("key " + k); }));
}

TEST(Events, CarryTheirPayloadsAndBubble) {
  ui::TestHost host;
  Signal<std::vector<std::string>> seen;
  host.mount(ui::component(Form, FormProps{&seen}));
  // The span has no listener of its own: the click rises to the button and then to the div, which
  // gives the first two entries.
  EXPECT_TRUE(host.click("span.inner"));
  // The element is found, so the call returns true, but the disabled button swallows the click and
  // the div does not hear of it either.
  EXPECT_TRUE(host.click("button.off"));
  EXPECT_TRUE(host.input("input[type=text]", "héllo"));
  EXPECT_TRUE(host.change("input[type=checkbox]", "true"));
  EXPECT_TRUE(host.change("input[type=checkbox]", "false"));
  EXPECT_TRUE(host.keydown("input.keys", "Enter"));
  EXPECT_FALSE(host.click("button.missing"));
  std::vector<std::string> got = seen.peek();
  EXPECT_EQ(got, (std::vector<std::string>{"click", "div click", "input héllo", "change true", "change false",
                                           "key Enter"}));
}

TEST(Events, PageMessagesReachHandlers) {
  ui::TestHost host;
  Signal<std::vector<std::string>> seen;
  host.mount(ui::component(Form, FormProps{&seen}));
  std::uint32_t id = host.find("input[type=checkbox]")->id();
  host.runtime().handle_page_message(R"({"t":"event","id":)" + std::to_string(id) +
                                     R"(,"name":"change","value":"true"})");
  // Text that is not JSON and an id that belongs to no node are both ignored: no exception and no
  // entry in seen.
  host.runtime().handle_page_message("not json");
  host.runtime().handle_page_message(R"({"t":"event","id":99999,"name":"click"})");
  host.settle();
  EXPECT_EQ(seen.peek(), std::vector<std::string>{"change true"});
}

Node Toggle() {
  auto on = ui::use_context<Signal<bool>>();
  // class is there in both states with a new value, disabled and aria-current in one state each,
  // so a switch exercises setting, changing and removing.
  Node b = ui::button().cls(on.read() ? "btn btn-active" : "btn").flag("disabled", !on.read());
  if (on.read()) b.attr("aria-current", "step");
  return b;
}

TEST(Attributes, PresentOnlyWhileSet) {
  ui::TestHost host;
  auto on = ui::make_signal(true);
  ui::provide_root_context(host.runtime(), on);
  host.mount(ui::component(Toggle));
  EXPECT_EQ(host.html(), R"(<button class="btn btn-active" aria-current="step"></button>)");
  on.set(false);
  host.settle();
  EXPECT_EQ(host.html(), R"(<button class="btn" disabled=""></button>)");
  auto counts = op_counts(host.last_patch());
  EXPECT_EQ(counts[PatchOp::Kind::SetAttr], 2);
  EXPECT_EQ(counts[PatchOp::Kind::RemoveAttr], 1);
}

struct SwitchProps {
  Signal<int>* mode;
};

Node Switcher(const SwitchProps& p) {
  auto mode = ui::use_signal(0);
  *p.mode = mode;
  // This one slot holds no node, one element, two texts or a component, depending on mode; the
  // spans beside it show whether the content stays between them.
  Node middle;
  switch (mode.read()) {
    case 0: middle = ui::empty(); break;
    case 1: middle = ui::p().text("one"); break;
    case 2: middle = ui::fragment({ui::text("x"), ui::text("y")}); break;
    default: middle = ui::component(Toggle); break;
  }
  return ui::div().child(ui::span().text("["), std::move(middle), ui::span().text("]"));
}

TEST(Replace, KeepsThePlaceAmongSiblings) {
  ui::TestHost host;
  ui::provide_root_context(host.runtime(), ui::make_signal(false));
  Signal<int> mode;
  host.mount(ui::component(Switcher, SwitchProps{&mode}));
  struct Case {
    int mode;
    const char* html;
  };
  // The rows run one after another, so each tests the change from the one above. Going through 0
  // and back to 2 checks that a slot without content still knows its place.
  for (const Case& c : {Case{1, "<div><span>[</span><p>one</p><span>]</span></div>"},
                        Case{2, "<div><span>[</span>xy<span>]</span></div>"},
                        Case{3, R"(<div><span>[</span><button class="btn" disabled=""></button><span>]</span></div>)"},
                        Case{0, "<div><span>[</span><span>]</span></div>"},
                        Case{2, "<div><span>[</span>xy<span>]</span></div>"}}) {
    mode.set(c.mode);
    host.settle();
    EXPECT_EQ(host.html(), c.html) << c.mode;
  }
  // div, two spans with their texts, "x" and "y": nothing left behind
  EXPECT_EQ(host.dom().attached_count(), 7u);
}

TEST(PatchJson, IsWhatTheBridgeReads) {
  // In the patch the node comes first, in the JSON the place it goes to: Append of 5 to 4 becomes
  // ap, 4, 5, and InsertBefore of 4 at 2 becomes ib, 2, 4.
  ui::Patch patch = {
      {PatchOp::Kind::CreateElement, 4, 0, "div", {}},
      {PatchOp::Kind::SetAttr, 4, 0, "class", "a\"b"},
      {PatchOp::Kind::CreateText, 5, 0, {}, "line\n\u2028end"},
      {PatchOp::Kind::Append, 5, 4, {}, {}},
      {PatchOp::Kind::InsertBefore, 4, 2, {}, {}},
      {PatchOp::Kind::Remove, 3, 0, {}, {}},
      {PatchOp::Kind::CreateText, 6, 0, {}, std::string("bad \xff byte")},
  };
  // The line separator U+2028 goes out as an escape, and the byte FF, which is not valid UTF-8,
  // becomes U+FFFD. Its three bytes stand in an ordinary literal because a raw string does not
  // read escapes.
  EXPECT_EQ(ui::patch_json(patch),
            R"([["ce",4,"div"],["sa",4,"class","a\"b"],["ct",5,"line\n\u2028end"],["ap",4,5],["ib",2,4],)"
            R"(["rm",3],["ct",6,"bad )"
            "\xEF\xBF\xBD"
            R"( byte"]])");
}

TEST(PatchJson, AsAnInlineScriptNoTextEndsTheElement) {
  // Texts that would close the script element, or open a comment inside it.
  ui::Patch patch = {
      {PatchOp::Kind::CreateText, 5, 0, {}, "</script><script>alert(1)</script>"},
      {PatchOp::Kind::SetAttr, 4, 0, "title", "<!-- <script>"},
  };
  const std::string text = ui::inline_script_text("__mq.apply(" + ui::patch_json(patch) + ");");
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(text, R"(__mq.apply([["ct",5,"\u003C/script>\u003Cscript>alert(1)\u003C/script>"],)"
                  R"(["sa",4,"title","\u003C!-- \u003Cscript>"]]);)");
}

}  // namespace

namespace {

// Equal names let a row be skipped when its parent renders; its click count lives in the instance
// and not in the props.
struct RowProps {
  std::string name;
  bool operator==(const RowProps&) const = default;
};

ui::Node Row(const RowProps& p) {
  auto clicks = ui::use_signal(0);
  return ui::button()
      .cls("row")
      .attr("data-name", p.name)
      .on_click([clicks] { clicks.set(clicks.peek() + 1); })
      .text(p.name + ":" + std::to_string(clicks.read()));
}

struct RowsProps {
  ui::Signal<std::vector<std::string>>* order;
};

ui::Node Rows(const RowsProps& p) {
  auto order = ui::use_signal(std::vector<std::string>{"a", "b", "c"});
  *p.order = order;
  std::vector<ui::Node> rows;
  // The key belongs to the component, so its instance and its hooks follow the name to a new
  // place.
  for (const auto& name : order.read()) rows.push_back(ui::component(Row, RowProps{name}).key(name));
  return ui::div().child(ui::p().text("head"), ui::fragment(std::move(rows)), ui::p().text("foot"));
}

TEST(Keyed, ComponentsKeepTheirStateWhenMoved) {
  ui::TestHost host;
  ui::Signal<std::vector<std::string>> order;
  host.mount(ui::component(Rows, RowsProps{&order}));
  ASSERT_TRUE(host.click("[data-name=b]"));
  ASSERT_TRUE(host.click("[data-name=c]"));
  ASSERT_TRUE(host.click("[data-name=c]"));
  // x is new and starts at 0; the others move with their counts.
  order.set({"c", "x", "a", "b"});
  host.settle();
  EXPECT_EQ(host.html(),
            "<div><p>head</p><button class=\"row\" data-name=\"c\">c:2</button>"
            "<button class=\"row\" data-name=\"x\">x:0</button><button class=\"row\" data-name=\"a\">a:0</button>"
            "<button class=\"row\" data-name=\"b\">b:1</button><p>foot</p></div>");
  order.set({"b"});
  host.settle();
  EXPECT_EQ(host.html(), "<div><p>head</p><button class=\"row\" data-name=\"b\">b:1</button><p>foot</p></div>");
  // Empties the fragment between head and foot. The next rows must still land between them, and b
  // begins at 0 again because its instance ended here.
  order.set({});
  host.settle();
  order.set({"a", "b"});
  host.settle();
  EXPECT_EQ(host.find_all("button.row").size(), 2u);
  EXPECT_EQ(host.html(),
            "<div><p>head</p><button class=\"row\" data-name=\"a\">a:0</button>"
            "<button class=\"row\" data-name=\"b\">b:0</button><p>foot</p></div>");
}

}  // namespace

namespace {

TEST(Reload, ThePageIsBuiltAgainWithStateKept) {
  ui::TestHost host;
  ui::Signal<std::vector<std::string>> seen;
  host.mount(ui::component(Form, FormProps{&seen}));
  ASSERT_TRUE(host.click("button.go"));
  std::string before = host.html();
  // The page loses its document and gets it built again, while the components and their signals
  // live on, so seen keeps its first two entries.
  host.reload_page();
  EXPECT_EQ(host.html(), before);
  ASSERT_TRUE(host.click("button.go"));  // the same node ids still reach their handlers
  EXPECT_EQ(seen.peek(), (std::vector<std::string>{"click", "div click", "click", "div click"}));
}

}  // namespace
