// Until the connect window is built: a close button only.
#include "src/app/mcp_popup.h"

namespace mq {

ui::Node McpPopup(const McpPopupProps& props) {
  return ui::div().cls("modal-backdrop").child(
      ui::button().cls("btn btn-sm").attr("aria-label", "Close").text("×").on_click(props.on_close));
}

}  // namespace mq
