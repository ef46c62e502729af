// The page of one open project: it loads the project, builds the workspace handle
// `Ws` with its derived checks and provides it to everything below, watches the
// project file for other processes' saves, verifies the newest built bundles, and
// lays out the sidebar, the active step and the job drawer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/ws/ws.h"
#include "ui/node.h"
#include "ui/task.h"

namespace mq {

struct ProjectViewProps {
  std::filesystem::path folder;
  std::function<void()> on_leave;  // "Back to projects"
  // The folder names the view; a new handler alone does not open the project again.
  bool operator==(const ProjectViewProps& other) const { return folder == other.folder; }
};

// Provided by the root as a context: what the view needs of the application.
// Settings is the application's signal; services default to the real ones.
using SettingsSignal = ui::Signal<Settings>;
using WsServicesPtr = std::shared_ptr<const WsServices>;

// When provided above the view, told the handle once the project is open (the
// test fixture uses it to reach the handle the pages see).
struct WsOpened {
  std::function<void(const Ws&)> seen;
};

ui::Node ProjectView(const ProjectViewProps& props);

// The project as the view opens it: loaded, identity and build numbers brought up
// to date from the project's files, and saved once when either scan changed it.
// A file that exists but cannot be read gives a new record and the page's text for
// it, and nothing is saved.
struct OpenedProject {
  ProjectState state;
  std::optional<std::string> unreadable;
};
OpenedProject load_workspace_project(const std::filesystem::path& folder, const Settings& settings);

// The opening of a project, run once in the current component's first render:
// makes every member of the handle in the current scope (the derived checks
// computed at once), starts the watch, provides the handle as a context, sets the
// Java choice from the settings, registers the artifact verification and picks
// the first visible step that is not done. ProjectView and the test fixture call it.
Ws open_workspace(const std::filesystem::path& folder, SettingsSignal settings, WsServicesPtr services);

// Every 2 s: when another process changed the project file, load it again into the
// handle's project (its unsaved edits applied) and raise `refresh`. A file that
// exists but cannot be read keeps the open project (with a warning on stderr) and
// stops the saves until it is readable again or started afresh, so a half-written
// or broken file never turns the window's project into defaults, nor is saved over.
ui::Task<void> watch_project_file(Ws ws);

// The cards above every step page: the project file that cannot be read (with its
// "Start afresh"), and why the last edit was not saved.
ui::Node save_state_cards(const Ws& ws);

// The effect that checks the newest AAB and IPA whenever `built_files` changes.
void verify_artifacts(const Ws& ws);

// The steps the page shows, and the one it shows: `active_step` when visible, else App.
WorkspaceStep effective_step(WorkspaceStep active, const std::vector<WorkspaceStep>& visible);

// The sidebar list: a group heading where the group changes, then each step's entry.
ui::Node step_links(const std::vector<WorkspaceStep>& visible, WorkspaceStep effective);

// The sidebar's name of the project: the trimmed app name, else the folder's name.
std::string project_display_name(const ProjectState& state, const std::filesystem::path& folder);

}  // namespace mq
