// Where one screenshot export writes, and which store sizes it writes.
#pragma once

#include <filesystem>
#include <vector>

#include "src/project/project_state.h"

namespace mq {

struct ExportPlan {
  // The folder every written or cleared path must stay inside, links resolved;
  // empty in a plan made by hand for a folder the caller owns (no check).
  std::filesystem::path project_dir;
  std::filesystem::path ios_dir;
  std::filesystem::path android_dir;
  std::filesystem::path desktop_dir;
  // One flag per store size of the group, in table order; an empty list writes
  // nothing for that group.
  std::vector<bool> ios_targets;
  std::vector<bool> android_targets;
  std::vector<bool> desktop_targets;
  friend bool operator==(const ExportPlan&, const ExportPlan&) = default;
};

// The plan of a project: the project folder, the three fixed folders under
// `project_folder`/fastlane,
// the iOS and Android flags when their export switch is on, the desktop flags when
// the project is a desktop app. Creates nothing and cannot fail. Inline: the
// program plans exports without the image code.
inline ExportPlan fastlane_paths(const std::filesystem::path& project_folder,
                                 const ProjectState& state) {
  const std::filesystem::path fastlane = project_folder / "fastlane";
  ExportPlan plan;
  plan.project_dir = project_folder;
  plan.ios_dir = fastlane / "screenshots" / "ios";
  plan.android_dir = fastlane / "metadata" / "android";
  plan.desktop_dir = fastlane / "screenshots" / "desktop";
  if (state.export_ios) plan.ios_targets = state.ios_targets;
  if (state.export_android) plan.android_targets = state.android_targets;
  if (state.platform_type == PlatformType::Desktop) plan.desktop_targets = state.desktop_targets;
  return plan;
}

}  // namespace mq
