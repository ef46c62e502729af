#include "src/workspace/view/platform_buttons.h"

#include <string>
#include <utility>

// The labels are the ones the MCP tools report a project's platform with.
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/ws/ws.h"

namespace mq {

std::vector<ui::Node> platform_buttons(PlatformType current, std::function<void(PlatformType)> choose) {
  std::vector<ui::Node> buttons;
  buttons.reserve(kPlatformButtonOrder.size());
  for (PlatformType platform : kPlatformButtonOrder) {
    buttons.push_back(ui::button()
                          .cls(platform == current ? "platform-btn platform-btn-active" : "platform-btn")
                          .on_click([choose, platform] { choose(platform); })
                          .text(std::string(platform_label(platform))));
  }
  return buttons;
}

std::vector<ui::Node> platform_buttons(PlatformType current, const Ws& ws) {
  // The handler keeps a copy of the handle: the same signals, not their values.
  return platform_buttons(current, [ws](PlatformType platform) { ws.set_platform_type(platform); });
}

}  // namespace mq
