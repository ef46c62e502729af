// The application as the kit knows it.
#pragma once

#include <string_view>

#include "desktop-kit/src/app.h"

namespace mq {

constexpr std::string_view kAppId = "marquelind";
constexpr std::string_view kAppName = "Marquelind";
constexpr std::string_view kAppVersion = "0.1.68";
constexpr std::string_view kTelemetryFolder = "framequill";

// The record main hands to init_kit, with the application's HTTP function.
kit::KitApp marquelind_kit_app();

}  // namespace mq
