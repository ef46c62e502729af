// The window's root: loads the settings once and provides their signal to
// everything below, registers the "/localimg/" handler, and shows the project
// picker while no project is open, else the project view of the open folder.
#pragma once

#include <string>
#include <vector>

#include "ui/node.h"

namespace mq {

// At most this many recent projects are kept.
inline constexpr std::size_t kMaxRecentProjects = 8;

// The recent list once `folder` is opened: its earlier entries (compared as paths,
// so a trailing separator does not matter) removed, `folder` first, at most
// kMaxRecentProjects entries.
std::vector<std::string> recent_after_open(std::vector<std::string> recent, const std::string& folder);

ui::Node App();

}  // namespace mq
