#include "src/workspace/pages/store_status_card.h"

#include <string>
#include <utility>
#include <vector>

#include "src/workspace/jobs/publish/store_status.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

ui::Node status_rows(const std::vector<StoreStatusRow>& rows) {
  if (rows.empty()) return ui::empty();
  std::vector<ui::Node> items;
  items.reserve(rows.size());
  for (const StoreStatusRow& row : rows) {
    items.push_back(ui::li()
                        .cls("check-row")
                        .child(ui::div()
                                   .cls("check-text")
                                   .child(ui::span().cls("check-label").text(row.store),
                                          ui::span().cls("check-detail").text(row.text))));
  }
  return ui::ul().cls("check-list").children(std::move(items));
}

ui::Node console_hint(PlatformType platform) {
  ui::Node hint = ui::p().cls("settings-hint").text("Not available through the APIs — check in the consoles: ");
  if (involves_android(platform)) {
    hint.child(ui::a().attr("href", kPlayConsoleUrl).attr("target", "_blank").text("Play Console"))
        .text(" (upload key reset, policy inbox, developer verification)");
  }
  if (involves_android(platform) && involves_ios(platform)) hint.text(" · ");
  if (involves_ios(platform)) {
    hint.child(ui::a().attr("href", kAppStoreConnectUrl).attr("target", "_blank").text("App Store Connect"))
        .text(" (review messages)");
  }
  return hint;
}

}  // namespace

ui::Node StoreStatusCard() {
  const Ws ws = ui::use_context<Ws>();
  auto rows = ui::use_signal(std::vector<StoreStatusRow>{});
  auto status = ui::use_signal(JobStatus::idle());
  const JobStatus shown = status.read();

  return ui::div().cls("card").child(
      ui::h2().text("In the stores now"), status_rows(rows.read()),
      ui::div()
          .cls("conn-test")
          .child(
              ui::button()
                  .cls("btn btn-sm")
                  .attr("type", "button")
                  .flag("disabled", shown.is_running())
                  .on_click([ws, rows, status] { ws.start_store_status_refresh(rows, status); })
                  .text("Refresh from the stores"),
              ui::div()
                  .cls("publish-status-row")
                  .child(publish_status_pill(shown, "Version states from App Store Connect, tracks from Google Play"))),
      console_hint(ws.project.read().platform_type));
}

}  // namespace mq
