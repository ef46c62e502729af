/*
 * Draws a card that tells whether the project's files name the same Android package as the
 * project. The findings and the id they were gathered for both come from the workspace, and the
 * card shows one of three states: still checking, all in agreement, or a list of mismatches with
 * one button. The button passes the current findings to the rewriter, shows the outcome in a
 * status signal local to the card, and then raises a refresh.
 */
#include "src/workspace/pages/identifiers_card.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/consistency/consistency.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// A finding's place: relative to the project when it lies inside it.
std::string finding_place(const std::filesystem::path& folder, const PackageMismatch& finding) {
  const std::filesystem::path shown =
      path_starts_with(finding.file, folder) ? finding.file.lexically_relative(folder) : finding.file;
  return fmt::format("{}:{} \u2014 {}", path_text(shown), finding.line, finding.found);
}

}  // namespace

ui::Node IdentifiersCard() {
  const Ws ws = ui::use_context<Ws>();
  const auto status = ui::use_signal(JobStatus::idle());
  const std::string package(trim(ws.project.read().android_bundle_id));
  if (package.empty()) return ui::empty();

  // Tested only after the id comparison below, because an empty list for another id would wrongly
  // read as agreement.
  const std::vector<PackageMismatch> findings = ws.package_findings.read();
  ui::Node card = ui::div().cls("card").child(ui::h2().text("Android package across the project"));
  // Findings of an earlier id say nothing of this one: until every file has been
  // read again for it, the card claims nothing.
  if (ws.package_checked.read() != package) {
    return std::move(card).child(ui::ul().cls("check-list").child(ui::li().cls("check-row check-pending").child(
        ui::span().cls("check-label").text(fmt::format("Checking the project's files for {}\u2026", package)))));
  }
  if (findings.empty()) {
    return std::move(card).child(ui::ul().cls("check-list").child(
        check_row(ws, true, "Code and .env agree",
                  fmt::format("Store links, data paths, overrides and Dioxus.toml all use {}", package),
                  std::nullopt)));
  }

  const std::filesystem::path folder = ws.project_dir();
  std::vector<ui::Node> rows;
  rows.reserve(findings.size());
  for (const PackageMismatch& finding : findings) {
    rows.push_back(check_row(ws, false, "Different package", finding_place(folder, finding), std::nullopt));
  }
  // Captures by value, since the click comes after this render has returned.
  auto fix = [ws, status, package] {
    // The findings as they are now, which a refresh may have changed since the render.
    const std::vector<PackageMismatch> current = ws.package_findings.peek();
    Result<std::size_t> written = fix_android_package(ws.project_dir(), package, current);
    status.set(written ? JobStatus::finished(fmt::format("Updated {} file(s) to {}", *written, package))
                       : JobStatus::failed(written.error()));
    // Raised after a failure as well as after a success.
    raise_refresh(ws.refresh);
  };
  return std::move(card).child(
      ui::p().cls("hint card-hint").text(
          "These name a different package. Built like this, the app would save its data in the wrong place, "
          "link to the wrong store page \u2014 or, for the .env override, upload to a different app."),
      ui::ul().cls("check-list").children(std::move(rows)),
      ui::div().cls("conn-test").child(
          ui::button().cls("btn btn-sm").on_click(fix).text(fmt::format("Use {} everywhere", package)),
          ui::div().cls("publish-status-row").child(publish_status_pill(status.read(), ""))));
}

}  // namespace mq
