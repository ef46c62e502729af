// The Escape hook: the listener script it registers in the page, the handler
// called per Escape, and the listener removed when the component goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop-kit/src/ui/escape.h"
#include "platform/process.h"
#include "src/core/text.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::Node;
using ui::Signal;

// The number behind "_kitEscape", or nothing for any other text.
std::optional<std::uint64_t> listener_number(std::string_view name) {
  if (!mq::starts_with(name, "_kitEscape")) return std::nullopt;
  return mq::parse_u64(name.substr(10));
}

// The listener name a registration script stores its listener under.
std::string name_in_script(const std::string& script) {
  const std::string_view lead = "if (window.";
  if (!mq::starts_with(script, lead)) return {};
  return script.substr(lead.size(), script.find(')') - lead.size());
}

TEST(Escape, ScriptsTheListenerAndItsRemoval) {
  EXPECT_EQ(kit::escape_listener_script("_kitEscape7"),
            "if (window._kitEscape7) window.removeEventListener('keydown', window._kitEscape7);"
            "window._kitEscape7 = (e) => { if (e.key === 'Escape') send(true); };"
            "window.addEventListener('keydown', window._kitEscape7);");
  EXPECT_EQ(kit::escape_removal_script("_kitEscape7"),
            "if (window._kitEscape7) { window.removeEventListener('keydown', window._kitEscape7); "
            "delete window._kitEscape7; }");
  auto first = listener_number(kit::next_escape_listener_name());
  auto second = listener_number(kit::next_escape_listener_name());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + 1);
}

// The scripts in a JavaScript engine, run the way the page's bridge runs them (the
// body of an async function given send and recv), against a window that keeps
// its keydown listeners.
TEST(Escape, TheScriptsBehaveInAJavaScriptEngine) {
  if (!platform::find_program("node", std::getenv("PATH") ? std::getenv("PATH") : "")) {
    GTEST_SKIP() << "node is not installed";
  }
  auto js_text = [](const std::string& s) { return ui::Json(s).dump(); };
  const std::string a = "_kitEscape900", b = "_kitEscape901";
  std::string program =
      "const listeners = new Set();"
      "globalThis.window = { addEventListener: (t, f) => t === 'keydown' && listeners.add(f),"
      "  removeEventListener: (t, f) => t === 'keydown' && listeners.delete(f) };"
      "const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;"
      "const out = [];"
      "const run = (who, script) => new AsyncFunction('send', 'recv', script)((v) => out.push(who + ':' + v), "
      "  () => new Promise(() => {}));"
      "const press = (key) => { out.push('press ' + key); for (const f of [...listeners]) f({ key }); };"
      "(async () => {"
      "  await run('a', " + js_text(kit::escape_listener_script(a)) + ");"
      "  await run('b', " + js_text(kit::escape_listener_script(b)) + ");"
      // A second registration under the same name replaces the first listener.
      "  await run('a2', " + js_text(kit::escape_listener_script(a)) + ");"
      "  press('Enter'); press('Escape');"
      "  await run('-', " + js_text(kit::escape_removal_script(a)) + ");"
      "  out.push('property ' + ('" + a + "' in window) + ' listeners ' + listeners.size);"
      "  press('Escape');"
      "  await run('-', " + js_text(kit::escape_removal_script(a)) + ");"  // gone already: harmless
      "  console.log(out.join('\\n'));"
      "})();";
  platform::ProcessSpec spec;
  spec.argv = {"node", "-e", program};
  auto result = platform::run_process(spec);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->status.success()) << result->err;
  EXPECT_EQ(result->out,
            "press Enter\n"
            "press Escape\nb:true\na2:true\n"
            "property false listeners 1\n"
            "press Escape\nb:true\n");
}

struct ModalProps {
  int* closes;
  Signal<int>* renders;
  bool operator==(const ModalProps&) const = default;
};

Node Modal(const ModalProps& p) {
  auto renders = ui::use_signal(0);
  *p.renders = renders;
  renders.read();
  kit::use_escape([closes = p.closes] { ++*closes; });
  return ui::div().cls("modal");
}

struct PageProps {
  int* first_closes;
  int* second_closes;
  Signal<int>* first_renders;
  Signal<int>* second_renders;
  Signal<bool>* first_shown;
};

Node Page(const PageProps& p) {
  auto shown = ui::use_signal(true);
  *p.first_shown = shown;
  return ui::div().child(shown.read() ? ui::component(Modal, ModalProps{p.first_closes, p.first_renders}) : ui::empty(),
                         ui::component(Modal, ModalProps{p.second_closes, p.second_renders}));
}

TEST(Escape, EachComponentListensUnderItsOwnNameUntilItGoes) {
  ui::TestHost host;
  int first_closes = 0, second_closes = 0;
  Signal<int> first_renders, second_renders;
  Signal<bool> first_shown;
  host.mount(ui::component(Page, PageProps{&first_closes, &second_closes, &first_renders, &second_renders, &first_shown}));

  ASSERT_EQ(host.scripts().size(), 2u);
  const std::string first = name_in_script(host.scripts()[0]);
  const std::string second = name_in_script(host.scripts()[1]);
  EXPECT_EQ(host.scripts()[0], kit::escape_listener_script(first));
  EXPECT_EQ(host.scripts()[1], kit::escape_listener_script(second));
  ASSERT_TRUE(listener_number(first) && listener_number(second)) << first << " " << second;
  EXPECT_NE(first, second);

  // One Escape press reaches both listeners in the page; each sends true.
  host.page_send(0, true);
  host.page_send(1, true);
  EXPECT_EQ(first_closes, 1);
  EXPECT_EQ(second_closes, 1);
  host.page_send(0, true);  // key repeat: one call per keydown
  EXPECT_EQ(first_closes, 2);

  // A re-render keeps the listener: no new script, same name.
  first_renders.set(1);
  host.settle();
  EXPECT_EQ(host.scripts().size(), 2u);
  EXPECT_TRUE(host.script_listened(0));

  first_shown.set(false);
  host.settle();
  ASSERT_EQ(host.scripts().size(), 3u);
  EXPECT_EQ(host.scripts()[2], kit::escape_removal_script(first));
  EXPECT_FALSE(host.script_listened(0));
  EXPECT_TRUE(host.script_listened(1));
  host.page_send(0, true);  // late: nobody listens
  EXPECT_EQ(first_closes, 2);

  // A value that is not a boolean ends the listening task.
  host.page_send(1, "Escape");
  EXPECT_FALSE(host.script_listened(1));
  host.page_send(1, true);
  EXPECT_EQ(second_closes, 1);
}

TEST(Escape, ANewInstanceGetsANewNumber) {
  ui::TestHost host;
  int closes = 0;
  Signal<int> renders;
  Signal<bool> shown;
  int other = 0;
  Signal<int> other_renders;
  host.mount(ui::component(Page, PageProps{&closes, &other, &renders, &other_renders, &shown}));
  const std::string before = name_in_script(host.scripts()[0]);
  shown.set(false);
  host.settle();
  shown.set(true);
  host.settle();
  ASSERT_EQ(host.scripts().size(), 4u);
  const std::string after = name_in_script(host.scripts()[3]);
  EXPECT_GT(listener_number(after), listener_number(before));
  host.page_send(3, true);
  EXPECT_EQ(closes, 1);
}

}  // namespace
