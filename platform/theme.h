// The desktop's theme preference: whether it asks applications for a light
// theme. The reader behind it is installed by the window start-up (the desktop
// portal over D-Bus); without one, and when it cannot tell, the answer is light.
#pragma once

#include <functional>

namespace platform {

// Answers whether the desktop prefers a light theme. It may block (a bus round
// trip) and may throw when it could not ask at all.
using LightThemeReader = std::function<bool()>;

// Installs the process-wide reader; an empty one puts back the default (light).
void set_light_theme_reader(LightThemeReader reader);

// The installed reader's answer; light when none is installed or it threw.
bool system_prefers_light();

// The installed reader itself (light when none), exceptions passed on, for
// callers that tell a failed read from an answer.
bool read_light_preference();

}  // namespace platform
