// The window that shows how to connect AI assistants to this program's `mcp`
// mode; the root mounts it while the header's connect button has opened it.
#pragma once

#include <functional>

#include "ui/node.h"

namespace mq {

struct McpPopupProps {
  std::function<void()> on_close;
  // The root's callback is made once; a new one alone does not render the window again.
  bool operator==(const McpPopupProps&) const { return true; }
};

ui::Node McpPopup(const McpPopupProps& props);

}  // namespace mq
