// The kit's banner stack under the header: the update offer with its install
// progress, the remote notice and the telemetry consent question, then the
// application's own banners. Mounting it starts the kit's background tasks: the
// update check, the notice fetch and telemetry, once per mounted stack.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop-kit/src/update_check.h"
#include "desktop-kit/src/update_install.h"
#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

// Starts an in-place installation of the offer, reporting into the two signals.
using InstallUpdateTask = std::function<ui::Task<void>(UpdateOffer, ui::Signal<std::optional<InstallStage>>,
                                                       ui::Signal<std::optional<std::string>>)>;

struct BannersProps {
  ui::Node children;  // the application's own banners, after the kit's
  std::function<void(const std::string&)> on_update_offered;  // absent: the kit records the event
  std::function<void(const std::string&)> on_update_clicked;  // absent: the kit records the event
  bool telemetry_on = true;
  // What the buttons start outside the page; empty: open_url and install_update_task.
  std::function<bool(std::string_view)> open_url;
  InstallUpdateTask install_update;
  // Mounted once with its defaults; a new callback alone does not render it again.
  bool operator==(const BannersProps& other) const { return telemetry_on == other.telemetry_on; }
};

ui::Node Banners(const BannersProps& props);

// The update banner's text after the version while `bytes` have arrived:
// "… 3.5 MB" (millions of bytes, one decimal, whatever the locale).
std::string downloaded_text(std::uint64_t bytes);

}  // namespace kit
