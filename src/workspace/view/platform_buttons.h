// The row of four platform buttons: the App step's (which changes the open
// project) and the new-project form's (which changes the form) look the same.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "src/project/project_state.h"
#include "ui/node.h"

namespace mq {

struct Ws;

// The buttons' order, fixed whatever is chosen.
inline constexpr std::array<PlatformType, 4> kPlatformButtonOrder = {PlatformType::IosAndroid, PlatformType::Ios,
                                                                     PlatformType::Android, PlatformType::Desktop};

// One button per platform in kPlatformButtonOrder, the one of `current` marked
// active; a click calls `choose` with the button's platform, also on the active one.
std::vector<ui::Node> platform_buttons(PlatformType current, std::function<void(PlatformType)> choose);

// The App step's row: a click sets the project's platform through the handle
// (both export flags follow, and the project is saved), also on the active button.
std::vector<ui::Node> platform_buttons(PlatformType current, const Ws& ws);

}  // namespace mq
