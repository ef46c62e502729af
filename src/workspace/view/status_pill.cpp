/*
 * Turns a job's phase into the markup of a small label. Each phase builds its own list of nodes,
 * with the icon or spinner before the text, and the list is returned as a fragment, so the
 * caller's row holds the nodes directly without a wrapper around them.
 */
#include "src/workspace/view/status_pill.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "src/workspace/view/icons.h"

namespace mq {

namespace {

// A status without text gives an empty label. The text is copied, so the node does not depend on
// the status object.
std::string status_text(const JobStatus& status) { return std::string(status.text().value_or("")); }

}  // namespace

ui::Node check_icon() { return line_icon({"M20 6L9 17l-5-5"}); }

ui::Node warning_icon() {
  return line_icon({"M10.3 3.9L2 18a2 2 0 001.7 3h16.6a2 2 0 001.7-3L13.7 3.9a2 2 0 00-3.4 0z", "M12 9v4.5",
               "M12 17.2h.01"});
}

ui::Node publish_status_pill(const JobStatus& status, std::string_view idle_text) {
  std::vector<ui::Node> out;
  switch (status.phase()) {
    // The idle text comes from the caller, not from the status.
    case JobPhase::Idle:
      // Present even with no text, so the card's layout does not jump when work starts.
      out.push_back(ui::span().cls("publish-status publish-idle"));
      if (!idle_text.empty()) out.back().text(std::string(idle_text));
      break;
    case JobPhase::Running:
      out.push_back(ui::span().cls("spinner spinner-dark"));
      out.push_back(ui::span().cls("publish-status publish-running").text(status_text(status)));
      break;
    case JobPhase::Finished:
      out.push_back(ui::span().cls("publish-status publish-success").child(check_icon()).text(status_text(status)));
      break;
    case JobPhase::Failed:
      out.push_back(ui::span().cls("publish-status publish-error").child(warning_icon()).text(status_text(status)));
      break;
  }
  return ui::fragment(std::move(out));
}

}  // namespace mq
