// A workspace over a temporary project folder, for the tests of every page that
// takes `Ws` from the context: a temporary HOME and configuration folders, an
// in-memory credential store, and the headless host with its manual executor.
//
//   class LanguagesStepTest : public mq::test::WorkspaceTest {};
//   TEST_F(LanguagesStepTest, AddsALanguage) {
//     write_project(project);                 // optional: the file the view opens
//     mount([] { return ui::component(LanguagesStep); });
//     ASSERT_TRUE(host().click("button.add-fr-FR"));
//     EXPECT_EQ(read_project().locales, ...);
//   }
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/credentials.h"
#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws.h"
#include "tests/support/global_seams.h"
#include "tests/support/temp_dir.h"
#include "ui/headless.h"

namespace mq::test {

// An Android project named "Harbour" (com.example.harbour) with nothing else set.
ProjectState android_project();

class WorkspaceTest : public SeamResetTest {
 protected:
  WorkspaceTest();
  ~WorkspaceTest() override;

  // The project folder; empty until the test writes into it.
  const std::filesystem::path& folder() const { return project_.path(); }
  const TempDir& project_dir() const { return project_; }
  const std::filesystem::path& home() const { return home_.path(); }

  // Writes the project file as the program saves it (before mount, or as another
  // process would while the view is open).
  void write_project(const ProjectState& state) const;
  // The project file as it is on disk.
  ProjectState read_project() const;

  // The settings the workspace starts with, and the services it uses (the real
  // checks over the in-memory store, the real pickers, whose file dialogs the host
  // answers as cancelled unless the test sets a responder): change them before mount.
  Settings& settings() { return settings_; }
  WsServices& services() { return services_; }
  platform::InMemoryCredentialStore& store() { return store_; }

  // Opens the workspace over folder() as the project view does, and shows `page`
  // (a node made in the workspace's scope, so it can take `Ws` from the context).
  void mount(std::function<ui::Node()> page = {});
  // Shows the project view itself over folder().
  void mount_project_view();
  // Leaves the project: the workspace and everything in its scope end.
  void leave();

  // Moves the virtual clock 50 ms at a time (the job runner's drain interval)
  // until `done` holds, so a job that runs a real program sees it end; false when
  // it still does not hold after `give_up` of real time (a hung job fails the test
  // instead of hanging it).
  bool advance_until(const std::function<bool()>& done,
                     std::chrono::seconds give_up = std::chrono::seconds(90));

  // The handle of the mounted workspace (as provided to the pages).
  const Ws& ws() const;
  ui::TestHost& host() { return host_; }
  // How often the project view asked to go back to the projects.
  int leave_requests() const { return leave_requests_; }

 private:
  struct Root;
  friend struct Root;

  TempDir home_;
  ScopedEnv home_env_;
  ScopedEnv config_env_;
  ScopedEnv data_env_;
  TempDir project_;
  platform::InMemoryCredentialStore store_;
  Settings settings_;
  WsServices services_;
  std::optional<Ws> ws_;
  std::optional<ui::Signal<bool>> open_;
  std::function<ui::Node()> page_;
  int leave_requests_ = 0;
  ui::TestHost host_;  // last: it goes first, before the folders and the store it uses
};

}  // namespace mq::test
