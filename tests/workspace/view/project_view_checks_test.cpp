// The project view's opening and its checks of the newest built bundles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "src/project/project_file.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

BuiltFile built(std::string name) { return BuiltFile{fs::path("/built") / name, {}, 10}; }

// Built files set by the test; each check's rows name the file they checked.
class VerifyTest : public test::WorkspaceTest {
 protected:
  VerifyTest() {
    services().checks.built_files = [files = files_](const fs::path&, std::string_view, std::string_view) {
      return *files;
    };
    services().verify_aab = [calls = aab_calls_](fs::path, std::string, ProjectState, BuiltFile aab) {
      ++*calls;
      return std::vector<CheckRow>{{"Signed", aab.path.filename().string(), true}};
    };
    services().check_ipa = [](BuiltFile ipa, std::string bundle) {
      return std::vector<CheckRow>{{"Bundle", ipa.path.filename().string() + " " + bundle, true}};
    };
  }
  // Changes the files on "disk" and lets the checks see them.
  void files_become(BuiltFiles files) {
    *files_ = std::move(files);
    ws().refresh.update([](std::uint64_t& n) { ++n; });
  }
  std::shared_ptr<BuiltFiles> files_ = std::make_shared<BuiltFiles>();
  std::shared_ptr<std::atomic<int>> aab_calls_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(VerifyTest, ChecksTheNewestBundlesOnly) {
  ProjectState s = test::android_project();
  s.ios_bundle_id = "com.example.ios";
  write_project(s);
  mount_project_view();
  EXPECT_EQ(ws().aab_checks.peek(), std::vector<CheckRow>{});
  EXPECT_EQ(ws().ipa_checks.peek(), std::vector<CheckRow>{});
  EXPECT_EQ(*aab_calls_, 0);

  files_become({built("app.ipa"), built("app.aab"), built("app.apk")});
  host().settle();
  EXPECT_EQ(ws().aab_checks.peek(), (std::vector<CheckRow>{{"Signed", "app.aab", true}}));
  EXPECT_EQ(ws().ipa_checks.peek(), (std::vector<CheckRow>{{"Bundle", "app.ipa com.example.ios", true}}));

  files_become({std::nullopt, std::nullopt, built("app.apk")});  // an APK alone is never checked
  host().settle();
  EXPECT_EQ(ws().aab_checks.peek(), std::vector<CheckRow>{});
  EXPECT_EQ(ws().ipa_checks.peek(), std::vector<CheckRow>{});
  EXPECT_EQ(*aab_calls_, 1);
}

TEST_F(VerifyTest, EditsThatLeaveTheBundlesAloneDoNotCheckAgain) {
  write_project(test::android_project());
  *files_ = {std::nullopt, built("app.aab"), std::nullopt};
  mount_project_view();
  host().settle();
  ASSERT_EQ(*aab_calls_, 1);
  ws().set_text_field(&ProjectState::app_name, "Renamed");
  ws().refresh.update([](std::uint64_t& n) { ++n; });  // the files are the same
  host().settle();
  EXPECT_EQ(*aab_calls_, 1);
}

TEST_F(VerifyTest, ASupersededCheckStoresNothing) {
  // The older file's check is held until the newer one has finished, so its rows
  // come back last: they must not replace the newer rows.
  auto older_gate = std::make_shared<std::promise<void>>();
  auto older_done = std::make_shared<std::promise<void>>();
  auto newer_done = std::make_shared<std::promise<void>>();
  services().verify_aab = [=](fs::path, std::string, ProjectState, BuiltFile aab) {
    const std::string name = aab.path.filename().string();
    if (name == "old.aab") {
      older_gate->get_future().wait();
      older_done->set_value();
    } else {
      newer_done->set_value();
    }
    return std::vector<CheckRow>{{"Signed", name, true}};
  };
  write_project(test::android_project());
  mount_project_view();

  files_become({std::nullopt, built("old.aab"), std::nullopt});
  host().executor().run_ready();  // the older check starts and waits
  files_become({std::nullopt, built("new.aab"), std::nullopt});
  host().executor().run_ready();  // the newer one starts and ends
  newer_done->get_future().wait();
  older_gate->set_value();
  older_done->get_future().wait();
  host().settle();
  EXPECT_EQ(ws().aab_checks.peek(), (std::vector<CheckRow>{{"Signed", "new.aab", true}}));
}

class OpeningTest : public test::WorkspaceTest {};

TEST_F(OpeningTest, OpensOnTheFirstStepNotDone) {
  services().checks.git_state = [](const fs::path&) {
    return GitState{true, std::string("origin"), 0u, 3, "2026-01-01"};
  };
  write_project(test::android_project());
  mount_project_view();
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Accounts);  // App is done: named and pushed
}

TEST_F(OpeningTest, OpensOnAppWhenItIsNotDone) {
  write_project(test::android_project());  // not a git repository
  mount_project_view();
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::App);
  EXPECT_EQ(ws().current_language.peek(), "en-US");
}

TEST_F(OpeningTest, SavesOnlyWhenTheScansCompletedSomething) {
  ProjectState complete = test::android_project();
  complete.locales = {"de-DE", "en-US"};
  complete.version = "1.2.0";
  complete.ios_build_number = 3;
  complete.android_version_code = 3;
  write_project(complete);
  const fs::path file = project_state_path(folder());
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
  const auto set = fs::last_write_time(file);
  mount_project_view();
  EXPECT_EQ(fs::last_write_time(file), set);
  EXPECT_EQ(ws().current_language.peek(), "de-DE");
}

class OpeningIncompleteTest : public test::WorkspaceTest {};

TEST_F(OpeningIncompleteTest, ABlankVersionIsFilledAndSaved) {
  ProjectState s = test::android_project();
  s.version.clear();
  write_project(s);
  mount_project_view();
  EXPECT_FALSE(read_project().version.empty());
  EXPECT_EQ(read_project(), ws().project.peek());
  host().advance(std::chrono::seconds(2));
  EXPECT_EQ(ws().refresh.peek(), 0u);  // its own save is no outside change
}

}  // namespace
}  // namespace mq
