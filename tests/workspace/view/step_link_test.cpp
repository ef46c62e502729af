/*
 * Tests the sidebar entries and the platform buttons together, in a small component that draws
 * both from one workspace handle. Clicks go through the runtime's event dispatch, change signals
 * such as active_step and project, and show in the DOM once the host has settled. The tests then
 * compare the drawn elements with those signals, and for platform changes with the project file in
 * a temporary folder too. A workspace must be made for a host before the component is mounted,
 * since the component takes it from the context.
 */
#include "src/workspace/view/step_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/view/platform_buttons.h"
#include "support/temp_dir.h"
#include "ui/headless.h"
#include "ui/ui.h"
#include "workspace/view/view_test_ws.h"

namespace mq {
namespace {

// The sidebar and the App step's platform row, as the project view draws them.
ui::Node Sidebar() {
  // Reading project and active_step subscribes the component to both, so a platform click or a
  // step change draws the whole sidebar again.
  const Ws ws = ui::use_context<Ws>();
  const PlatformType platform = ws.project.read().platform_type;
  const WorkspaceStep active = ws.active_step.read();
  std::vector<ui::Node> entries;
  std::size_t number = 0;
  for (WorkspaceStep step : visible_steps(platform)) {
    ++number;
    // The key comes from the step, not from its number, so an entry keeps its identity when the
    // platform changes its position: Languages is number 2 for Desktop and number 5 for the mobile
    // platforms.
    entries.push_back(ui::component(StepLink, StepLinkProps{number, step, step == active})
                          .key(std::to_string(static_cast<int>(step))));
  }
  return ui::div().child(ui::nav().cls("ws-nav").children(std::move(entries)),
                         ui::div().cls("platform-selector").children(platform_buttons(platform, ws)));
}

class SidebarTest : public ::testing::Test {
 protected:
  // The handle is made first because it is provided as root context, which the component looks up
  // on its first render.
  void mount(ProjectState project) {
    ws = test::make_view_test_ws(host, dir.path(), std::move(project));
    host.mount(ui::component(Sidebar));
  }
  // Finds an entry by its label, the second child; the first child is the mark. Gives null when no
  // label matches. Look the entry up again after a render instead of keeping the pointer.
  const ui::DomNode* entry(std::string_view title) const {
    for (const auto* e : host.find_all("button.ws-step")) {
      if (e->children()[1]->text() == title) return e;
    }
    return nullptr;
  }
  std::vector<std::string> entry_titles() const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all("button.ws-step")) out.push_back(*e->attr("title"));
    return out;
  }
  // Returns at the first matching label, so FAIL is reached only when there is none. A fatal
  // failure here ends this helper but not the test that called it.
  void click_platform(std::string_view label) {
    for (const auto* b : host.find_all(".platform-selector > button")) {
      if (b->text() == label) {
        ASSERT_TRUE(host.runtime().dispatch_event(b->id(), ui::Event{"click", {}, {}}));
        host.settle();
        return;
      }
    }
    FAIL() << "no button " << label;
  }

  test::TempDir dir;
  ui::TestHost host;
  Ws ws;
};

ProjectState desktop_project() {
  ProjectState p;
  p.platform_type = PlatformType::Desktop;
  return p;
}

TEST_F(SidebarTest, OnlyTheActiveEntryCarriesAriaCurrent) {
  mount(desktop_project());
  ws.active_step.set(WorkspaceStep::Languages);
  host.settle();
  auto entries = host.find_all("button.ws-step");
  ASSERT_EQ(entries.size(), 3u);
  // Optional values keep an absent attribute apart from an empty one: inactive entries must have
  // no aria-current at all.
  std::vector<std::optional<std::string>> classes, current;
  for (const auto* e : entries) {
    classes.push_back(e->attr("class"));
    current.push_back(e->attr("aria-current"));
  }
  EXPECT_EQ(classes, (std::vector<std::optional<std::string>>{"ws-step", "ws-step ws-step-active", "ws-step"}));
  EXPECT_EQ(current, (std::vector<std::optional<std::string>>{std::nullopt, "step", std::nullopt}));

  // Moving on must also take the attribute away from the entry that had it, not just add it to the
  // new one.
  ws.active_step.set(WorkspaceStep::Screenshots);
  host.settle();
  EXPECT_FALSE(entry("Languages")->attr("aria-current"));
  EXPECT_EQ(entry("Screenshots")->attr("aria-current"), "step");
}

TEST_F(SidebarTest, EachMarkDrawsItsContentAndTitle) {
  ProjectState p;  // iOS + Android, no version
  // Without languages that step is still to do and shows its number, which gives the table a
  // pending mark beside the attention, running and done ones.
  p.locales.clear();
  mount(p);
  // Sets the job's state directly, so the Build entry shows its spinner without a script being
  // run.
  ws.job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  host.settle();
  struct Case {
    std::string_view title;
    std::string html;  // the entry's content
  };
  for (const Case& c : {
           Case{"Version", R"(<span class="ws-step-mark mark-attn">!</span><span class="ws-step-label">Version</span>)"},
           Case{"Build", R"(<span class="ws-step-mark mark-run"><span class="spinner spinner-dark"></span></span>)"
                         R"(<span class="ws-step-label">Build</span>)"},
           Case{"Languages", R"(<span class="ws-step-mark">5</span><span class="ws-step-label">Languages</span>)"},
           Case{"Store text",
                R"(<span class="ws-step-mark mark-done"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true">)"
                R"(<path d="M20 6L9 17l-5-5"></path></svg></span><span class="ws-step-label">Store text</span>)"},
       }) {
    const ui::DomNode* e = entry(c.title);
    ASSERT_TRUE(e) << c.title;
    std::string inner;
    // Joins the HTML of the children because the button's own HTML would bring in its attributes,
    // which are checked elsewhere.
    for (const auto* child : e->children()) inner += child->html();
    EXPECT_EQ(inner, c.html) << c.title;
  }
  // The tooltip puts the state of each mark into words: "!" is needs attention, the spinner is
  // running, a number is to do and the check is done.
  EXPECT_EQ(entry_titles(),
            (std::vector<std::string>{"App \u2014 to do", "Accounts \u2014 needs attention", "Version \u2014 needs attention",
                                      "Build \u2014 running", "Languages \u2014 to do", "Screenshots \u2014 to do",
                                      "Store text \u2014 done", "Submit \u2014 to do"}));
}

// Screenshots is sixth among the mobile steps but third for Desktop, and the mark must show 3.
TEST_F(SidebarTest, APendingEntryShowsItsPositionNotItsStep) {
  mount(desktop_project());
  EXPECT_EQ(entry("Screenshots")->children()[0]->text(), "3");
}

TEST_F(SidebarTest, ClickShowsTheStepAndScrollsToTheTop) {
  mount(desktop_project());
  // Counting the scripts beforehand shows that the click ran exactly one new one, not merely that
  // the last one happens to scroll.
  const std::size_t scripts = host.scripts().size();
  ASSERT_TRUE(host.runtime().dispatch_event(entry("Screenshots")->id(), ui::Event{"click", {}, {}}));
  host.settle();
  EXPECT_EQ(ws.active_step.peek(), WorkspaceStep::Screenshots);
  ASSERT_EQ(host.scripts().size(), scripts + 1);
  EXPECT_EQ(host.scripts().back(), "window.scrollTo(0, 0);");
  EXPECT_EQ(entry("Screenshots")->attr("aria-current"), "step");
}

TEST_F(SidebarTest, PlatformRowMarksTheStoredPlatformInAFixedOrder) {
  for (PlatformType platform : kPlatformButtonOrder) {
    ui::TestHost other;
    // A project differing in one field is built in a lambda that is called on the spot, so each
    // round starts from the defaults with only the platform changed.
    test::make_view_test_ws(other, dir.path(), [&] {
      ProjectState p;
      p.platform_type = platform;
      return p;
    }());
    other.mount(ui::component(Sidebar));
    std::vector<std::string> labels, active;
    for (const auto* b : other.find_all(".platform-selector > button")) {
      labels.push_back(b->text());
      EXPECT_EQ(b->attrs().size(), 1u) << "only the class";
      if (b->attr("class") == "platform-btn platform-btn-active") {
        active.push_back(b->text());
      } else {
        EXPECT_EQ(b->attr("class"), "platform-btn");
      }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"iOS + Android", "iOS", "Android", "Desktop"}));
    ASSERT_EQ(active.size(), 1u);
    // The active label must stand at the index its platform has in kPlatformButtonOrder. A
    // platform at index 2, for example, must mark labels[2], "Android".
    EXPECT_EQ(active[0], labels[static_cast<std::size_t>(
                             std::find(kPlatformButtonOrder.begin(), kPlatformButtonOrder.end(), platform) -
                             kPlatformButtonOrder.begin())]);
  }
}

TEST_F(SidebarTest, APlatformClickSetsBothExportFlagsAndSaves) {
  struct Case {
    std::string_view label;
    PlatformType platform;
    bool export_ios, export_android;
    std::size_t entries;
  };
  // Each case gets its own host and folder, so no flag is left over from an earlier click. Desktop
  // clears both export flags and shows 3 entries; the other three platforms show 8 and set the
  // flags for the systems they name.
  for (const Case& c : {Case{"Desktop", PlatformType::Desktop, false, false, 3},
                        Case{"Android", PlatformType::Android, false, true, 8},
                        Case{"iOS + Android", PlatformType::IosAndroid, true, true, 8},
                        Case{"iOS", PlatformType::Ios, true, false, 8}}) {
    ui::TestHost other;
    test::TempDir folder;
    Ws w = test::make_view_test_ws(other, folder.path());
    other.mount(ui::component(Sidebar));
    for (const auto* b : other.find_all(".platform-selector > button")) {
      if (b->text() == c.label) {
        ASSERT_TRUE(other.runtime().dispatch_event(b->id(), ui::Event{"click", {}, {}}));
      }
    }
    // Settling waits until the loop is over, when the node pointers from find_all are no longer
    // used.
    other.settle();
    const ProjectState& p = w.project.peek();
    EXPECT_EQ(p.platform_type, c.platform) << c.label;
    EXPECT_EQ(p.export_ios, c.export_ios) << c.label;
    EXPECT_EQ(p.export_android, c.export_android) << c.label;
    // Loads the file afresh, so a click that changed only the signal would fail here.
    EXPECT_EQ(load_project_state(folder.path()).platform_type, c.platform) << c.label;
    EXPECT_EQ(other.find_all("button.ws-step").size(), c.entries) << c.label;
    EXPECT_EQ(other.find(".platform-btn-active")->text(), c.label);
  }
}

// The platform is still iOS after the flag is cleared, so its button stays marked as active. A
// click handler that returned early for an unchanged platform would leave export_ios false; the
// click has to set the flags and save regardless.
TEST_F(SidebarTest, ClickingTheActivePlatformUndoesAHandClearedExportFlag) {
  ProjectState p;
  p.platform_type = PlatformType::Ios;
  mount(p);
  ws.set_export_ios("false");  // cleared by hand on the Screenshots step
  ASSERT_FALSE(load_project_state(dir.path()).export_ios);
  click_platform("iOS");
  EXPECT_TRUE(ws.project.peek().export_ios);
  EXPECT_TRUE(load_project_state(dir.path()).export_ios);
  EXPECT_EQ(host.find(".platform-btn-active")->text(), "iOS");
}

}  // namespace
}  // namespace mq
