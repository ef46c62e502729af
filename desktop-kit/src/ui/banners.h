// The kit's banner stack under the header: the update offer with its install
// progress, the remote notice and the telemetry consent question, then the
// application's own banners. Mounting it starts the kit's background tasks.
#pragma once

#include <functional>
#include <string>

#include "ui/node.h"

namespace kit {

struct BannersProps {
  ui::Node children;  // the application's own banners, after the kit's
  std::function<void(const std::string&)> on_update_offered;  // absent: the kit records the event
  std::function<void(const std::string&)> on_update_clicked;  // absent: the kit records the event
  bool telemetry_on = true;
  // Mounted once with its defaults; a new callback alone does not render it again.
  bool operator==(const BannersProps& other) const { return telemetry_on == other.telemetry_on; }
};

ui::Node Banners(const BannersProps& props);

}  // namespace kit
