// The check rows and the two form rows the step pages share, through the headless
// host over a temporary project.
#include "src/workspace/pages/step_widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "tests/support/workspace_fixture.h"
#include "ui/hooks.h"

namespace mq {
namespace {

class StepWidgets : public test::WorkspaceTest {};

// Four rows, one per combination of (ok, fix step).
ui::Node FourRows() {
  const Ws ws = ui::use_context<Ws>();
  return ui::ul().cls("check-list").child(
      check_row(ws, true, "A", "passing with a step", WorkspaceStep::Accounts),
      check_row(ws, false, "B", "failing without a step", std::nullopt),
      check_row(ws, true, "C", "", std::nullopt),
      check_row(ws, false, "Upload key", "Not set up", WorkspaceStep::Accounts));
}

TEST_F(StepWidgets, AFixButtonOnlyOnAFailingRowWithAStep) {
  mount([] { return ui::component(FourRows); });
  const auto rows = host().find_all("li.check-row");
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> classes = {"check-row check-ok", "check-row check-bad", "check-row check-ok",
                                            "check-row check-bad"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->attr("class"), classes[i]) << i;
  const auto buttons = host().find_all("button.check-fix");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->text(), "Accounts \u2192");
  EXPECT_EQ(buttons[0]->attr("title"), "Go to the Accounts step");
  // An empty detail keeps its span, so every row has the same shape.
  EXPECT_EQ(host().find_all("span.check-detail").size(), 4u);
  EXPECT_EQ(host().find_all("span.check-detail")[2]->text(), "");
  // The passing rows carry the check icon, the failing ones the three-path warning.
  EXPECT_EQ(host().find_all("li.check-ok .check-mark path").size(), 2u);
  EXPECT_EQ(host().find_all("li.check-bad .check-mark path").size(), 6u);

  ASSERT_TRUE(host().click("button.check-fix"));
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Accounts);
  EXPECT_EQ(host().scripts().back(), "window.scrollTo(0, 0);");
}

ui::Node ListOfRows() {
  const Ws ws = ui::use_context<Ws>();
  return ui::ul().cls("check-list").children(
      check_list_rows(ws, {CheckRow{"First", "1", false}, CheckRow{"Second", "2", true}}));
}

ui::Node NoRows() {
  const Ws ws = ui::use_context<Ws>();
  return ui::ul().cls("check-list").children(check_list_rows(ws, {}));
}

TEST_F(StepWidgets, ListRowsKeepTheirOrderAndNeverLinkAStep) {
  mount([] { return ui::component(ListOfRows); });
  const auto labels = host().find_all("span.check-label");
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "First");
  EXPECT_EQ(labels[1]->text(), "Second");
  EXPECT_EQ(host().find("button.check-fix"), nullptr);
}

TEST_F(StepWidgets, AnEmptyListDrawsNoRows) {
  mount([] { return ui::component(NoRows); });
  EXPECT_EQ(host().find("li"), nullptr);
}

ui::Node Fields() {
  const Ws ws = ui::use_context<Ws>();
  return ui::div().child(
      labelled_text_field(ws, "App Name", "Tovik", "Shown in the stores", &ProjectState::app_name),
      labelled_number_field(ws, "Android versionCode", "Used by the next Build AAB",
                            ws.project.read().android_version_code, &ProjectState::android_version_code));
}

TEST_F(StepWidgets, TextIsSavedUntrimmedOnEveryKeystroke) {
  mount([] { return ui::component(Fields); });
  EXPECT_EQ(host().find(".build-config-field label.build-config-label")->text(), "App Name");
  EXPECT_EQ(host().find(".build-config-field input.text-input")->attr("placeholder"), "Tovik");
  EXPECT_EQ(host().find(".build-config-field p.settings-hint")->text(), "Shown in the stores");
  ASSERT_TRUE(host().input(".build-config-field input", " H"));
  EXPECT_EQ(read_project().app_name, " H");
  ASSERT_TRUE(host().input(".build-config-field input", " Ha "));
  EXPECT_EQ(read_project().app_name, " Ha ");
  EXPECT_EQ(host().find(".build-config-field input")->attr("value"), " Ha ");
}

TEST_F(StepWidgets, ANumberIsStoredOnlyWhenItIsAWholeNumberFromOne) {
  ProjectState project;
  project.android_version_code = 5;
  write_project(project);
  mount([] { return ui::component(Fields); });
  const ui::DomNode* input = host().find(".settings-field .number-row input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->attr("type"), "number");
  EXPECT_EQ(input->attr("min"), "1");
  EXPECT_EQ(input->attr("value"), "5");

  struct Stored {
    std::string typed;
    std::uint32_t stored;
  };
  for (const Stored& c : {Stored{" 12 ", 12}, Stored{"+7", 7}, Stored{"4294967295", 4294967295u}}) {
    ASSERT_TRUE(host().input(".settings-field input", c.typed));
    EXPECT_EQ(read_project().android_version_code, c.stored) << c.typed;
  }
  const std::string before = test::slurp(project_state_path(folder()));
  for (const std::string typed : {"0", "-1", "1.5", "12a", "", "4294967296", "+", " "}) {
    ASSERT_TRUE(host().input(".settings-field input", typed));
    EXPECT_EQ(test::slurp(project_state_path(folder())), before) << "'" << typed << "'";
  }
}

}  // namespace
}  // namespace mq
