/*
 * Checks how fastlane_paths turns a project root and a ProjectState into an ExportPlan: three
 * output folders below the root, and one list of target flags per platform, either copied from the
 * state or left empty.
 */
#include "src/imaging/export_plan.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(ExportPlan, FoldersAreFixedUnderFastlane) {
  const ExportPlan plan = fastlane_paths("/p/app", ProjectState{});
  EXPECT_EQ(plan.ios_dir, "/p/app/fastlane/screenshots/ios");
  EXPECT_EQ(plan.android_dir, "/p/app/fastlane/metadata/android");
  EXPECT_EQ(plan.desktop_dir, "/p/app/fastlane/screenshots/desktop");
}

// iOS and Android flags follow the two export switches alone, the desktop flags
// the platform type alone.
TEST(ExportPlan, FlagListsTable) {
  struct Case {
    PlatformType platform;
    bool export_ios, export_android;
    bool ios, android, desktop;  // copied?
  };
  // The Android row switches on iOS export alone and still expects the iOS list, so the platform
  // type must not override the switches.
  for (const Case& c : {Case{PlatformType::IosAndroid, false, true, false, true, false},
                        Case{PlatformType::IosAndroid, true, true, true, true, false},
                        Case{PlatformType::Android, true, false, true, false, false},
                        Case{PlatformType::Desktop, true, true, true, true, true},
                        Case{PlatformType::Desktop, false, false, false, false, true}}) {
    ProjectState s;
    s.platform_type = c.platform;
    s.export_ios = c.export_ios;
    s.export_android = c.export_android;
    // The three lists differ, so one copied from the wrong platform fails the comparison.
    s.ios_targets = {true, false};
    s.android_targets = {false, true};
    s.desktop_targets = {true, false, true};
    const ExportPlan plan = fastlane_paths("/p", s);
    // A list that is not copied must have no elements; {false, false} would not match.
    EXPECT_EQ(plan.ios_targets, c.ios ? s.ios_targets : std::vector<bool>{});
    EXPECT_EQ(plan.android_targets, c.android ? s.android_targets : std::vector<bool>{});
    EXPECT_EQ(plan.desktop_targets, c.desktop ? s.desktop_targets : std::vector<bool>{});
  }
}

}  // namespace
}  // namespace mq
