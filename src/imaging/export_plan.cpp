/*
 * Builds a plan by joining fixed folder names onto the project folder and copying the size flags
 * of the groups that apply; a group that does not apply keeps its empty list.
 */
#include "src/imaging/export_plan.h"

namespace mq {

ExportPlan fastlane_paths(const std::filesystem::path& project_folder,
                          const ProjectState& state) {
  const std::filesystem::path fastlane = project_folder / "fastlane";
  ExportPlan plan;
  plan.project_dir = project_folder;
  plan.ios_dir = fastlane / "screenshots" / "ios";
  plan.android_dir = fastlane / "metadata" / "android";
  plan.desktop_dir = fastlane / "screenshots" / "desktop";
  // Copied, so later edits to the state do not reach the plan.
  if (state.export_ios) plan.ios_targets = state.ios_targets;
  if (state.export_android) plan.android_targets = state.android_targets;
  if (state.platform_type == PlatformType::Desktop) plan.desktop_targets = state.desktop_targets;
  return plan;
}

}  // namespace mq
