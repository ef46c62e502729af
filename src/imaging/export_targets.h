// The nine store screenshot sizes, in three groups. A group's order is the index
// of its selection flags in the project; labels and ids also name the exported
// files and entries, so they are exact.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mq {

struct ExportTarget {
  std::string_view id;
  std::string_view label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::array<ExportTarget, 4> kIosExportTargets{{
    {"ios_iphone_69", "iPhone 6.9\" Display", 1320, 2868},
    {"ios_iphone_67", "iPhone 6.7\" Display", 1290, 2796},
    {"ios_iphone_65", "iPhone 6.5\" Display", 1242, 2688},
    {"ios_ipad_129", "iPad Pro (12.9-inch)", 2048, 2732},
}};

// Google Play refuses a phone screenshot whose long side is more than twice its
// short side, so the phone size is the tallest it takes at 1080 px wide.
inline constexpr std::array<ExportTarget, 2> kAndroidExportTargets{{
    {"android_phone", "Android Phone", 1080, 2160},
    {"android_feature", "Android Feature", 1024, 500},
}};

inline constexpr std::array<ExportTarget, 3> kDesktopExportTargets{{
    {"desktop_mac", "macOS (1280\u00D7800)", 1280, 800},
    {"desktop_win", "Windows (1280\u00D7720)", 1280, 720},
    {"desktop_wide", "Widescreen (1920\u00D71080)", 1920, 1080},
}};

}  // namespace mq
