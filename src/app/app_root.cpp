#include "src/app/app_root.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "src/app/local_image.h"
#include "src/core/files.h"
#include "src/picker/project_picker.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "ui/hooks.h"

namespace mq {

namespace fs = std::filesystem;

std::vector<std::string> recent_after_open(std::vector<std::string> recent, const std::string& folder) {
  const fs::path opened(folder);
  std::erase_if(recent, [&](const std::string& entry) { return path_equal(fs::path(entry), opened); });
  recent.insert(recent.begin(), folder);
  if (recent.size() > kMaxRecentProjects) recent.resize(kMaxRecentProjects);
  return recent;
}

ui::Node App() {
  const auto settings = ui::use_signal([] { return load_settings(); });
  const auto project = ui::use_signal(std::optional<fs::path>());
  ui::use_asset_handler("localimg", serve_local_image);
  ui::provide_context(SettingsSignal(settings));

  // Made once, so the picker's props stay equal across renders.
  const auto& open_project = ui::use_hook([settings, project] {
    return std::function<void(const fs::path&)>([settings, project](const fs::path& folder) {
      {
        auto guard = settings.write();
        guard->recent_projects = recent_after_open(std::move(guard->recent_projects), path_text(folder));
        (void)save_settings(*guard);  // a failed write keeps the new order in memory only
      }
      project.set(folder);
    });
  });

  const std::optional<fs::path>& open = project.read();
  ui::Node body;
  if (open) {
    body = ui::component(ProjectView, ProjectViewProps{*open, [project] { project.set(std::nullopt); }});
  } else {
    body = ui::component(ProjectPicker, ProjectPickerProps{open_project});
  }
  return ui::div().cls("app-root").child(std::move(body));
}

}  // namespace mq
