// The window's root: loads the settings once and provides their signal to
// everything below, registers the "/localimg/" handler, keeps the theme (following
// the desktop's until the user picks one) and the two pop-up flags, and shows the
// kit's header and banners above the project picker while no project is open,
// else above the project view of the open folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// At most this many recent projects are kept.
inline constexpr std::size_t kMaxRecentProjects = 8;

// The recent list once `folder` is opened: its earlier entries (compared as paths,
// so a trailing separator does not matter) removed, `folder` first, at most
// kMaxRecentProjects entries.
std::vector<std::string> recent_after_open(std::vector<std::string> recent, const std::string& folder);

// Where the root asks whether the desktop prefers a light theme: the process-wide
// reader (platform/theme.h) unless one is provided as a context above the root.
// It may block and may throw (a failed read).
struct ThemeSource {
  std::function<bool()> prefers_light;
};

// The page scripts of the two document effects.
inline constexpr std::string_view kScrollLockScript = "document.body.style.overflow = 'hidden';";
inline constexpr std::string_view kScrollUnlockScript = "document.body.style.overflow = '';";
std::string body_class_script(bool light);

// Every 2 s, until the user has picked a theme, asks `source` on the blocking pool
// and sets `light` when the answer differs; a failed read changes nothing.
ui::Task<void> follow_system_theme(ui::Signal<bool> light, ui::Signal<bool> chosen, std::function<bool()> source);

ui::Node App();

}  // namespace mq
