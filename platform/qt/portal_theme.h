// The desktop portal's appearance setting over D-Bus: the freedesktop Settings
// interface's "org.freedesktop.appearance" "color-scheme" (0 no preference,
// 1 prefers dark, 2 prefers light).
#pragma once

#include <cstdint>
#include <optional>

class QDBusConnection;

namespace platform {

// The portal's color-scheme on `bus`: ReadOne, else the older Read for portals
// that lack it; nothing when neither answers with a number.
std::optional<std::uint32_t> portal_color_scheme(const QDBusConnection& bus);

// Light unless the session bus's portal says it prefers dark (1); a missing bus,
// portal or value counts as light.
bool portal_prefers_light();

}  // namespace platform
