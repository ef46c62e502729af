/*
 * Builds the window's component tree from a few signals: settings, open project, theme and two
 * pop-up flags. Opening a folder in the picker reorders and saves the recent list, then sets the
 * project signal, which swaps the picker for the project view; closing the view clears it again.
 * The theme is read once in the first render, then polled by a background task until the user
 * picks one, and an effect copies it to the page's body class.
 */
#include "src/app/app_root.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "desktop-kit/src/ui/banners.h"
#include "desktop-kit/src/ui/header.h"
#include "desktop-kit/src/ui/theme.h"
#include "platform/theme.h"
#include "src/app/local_image.h"
#include "src/app/mcp_popup.h"
#include "src/core/files.h"
#include "src/picker/project_picker.h"
#include "src/picker/settings_popup.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/resource.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr auto kThemePollInterval = std::chrono::seconds(2);

// Sends the script and waits until the page has run it; its result and any
// failure do not matter.
ui::Task<void> run_script_effect(std::string script) {
  (void)co_await ui::eval_js(std::move(script)).result();
}

// A context holding an empty function counts as none. The fallback is the reader that passes
// exceptions on, so the polling task can tell a failed read from "light" and keep the present
// theme.
std::function<bool()> theme_source() {
  std::optional<ThemeSource> provided = ui::try_use_context<ThemeSource>();
  if (provided && provided->prefers_light) return provided->prefers_light;
  return platform::read_light_preference;
}

}  // namespace

// With 8 entries, opening the third moves it to the front and the list stays at 8; opening a new
// folder makes 9, and the last is cut.
std::vector<std::string> recent_after_open(std::vector<std::string> recent, const std::string& folder) {
  const fs::path opened(folder);
  std::erase_if(recent, [&](const std::string& entry) { return path_equal(fs::path(entry), opened); });
  recent.insert(recent.begin(), folder);
  if (recent.size() > kMaxRecentProjects) recent.resize(kMaxRecentProjects);
  return recent;
}

std::string body_class_script(bool light) {
  // Assigns the whole className, so a class put on the body by other means is lost; dark is the
  // empty class.
  return fmt::format("document.body.className = '{}';", light ? "light" : "");
}

ui::Task<void> follow_system_theme(ui::Signal<bool> light, ui::Signal<bool> chosen, std::function<bool()> source) {
  for (;;) {
    // Sleeping first is right because App has already read the first answer. The pause runs from
    // the end of one read to the start of the next, so a slow read stretches the period and reads
    // do not overlap.
    co_await ui::sleep(kThemePollInterval);
    if (chosen.peek()) continue;  // the user's pick holds until the program ends
    // The closure owns a copy of the source for the blocking pool, where a slow bus call does not
    // stall the interface.
    auto read = [source] { return source(); };
    Result<bool> answer = co_await ui::run_blocking_result(std::move(read));
    if (!answer) continue;
    if (*answer != light.peek()) light.set(*answer);
  }
}

ui::Node App() {
  const auto settings = ui::use_signal([] { return load_settings(); });
  const auto project = ui::use_signal(std::optional<fs::path>());
  // The source is looked up once and shared by the first read below and the polling task.
  const std::function<bool()>& source = ui::use_hook([] { return theme_source(); });
  // The first answer is read here, during the first render; unreadable is light.
  const auto light = ui::use_signal([&] {
    try {
      // An exception must not leave the render, so it is caught here; later failures are handled
      // by the polling task instead.
      return source();
    } catch (...) {
      return true;
    }
  });
  // Goes to the settings pop-up together with light; while it is true, follow_system_theme leaves
  // light alone.
  const auto chosen = ui::use_signal(false);
  const auto settings_open = ui::use_signal(false);
  const auto connect_open = ui::use_signal(false);
  ui::use_asset_handler("localimg", serve_local_image);
  ui::provide_context(SettingsSignal(settings));

  // Made once, so the picker's props stay equal across renders.
  const auto& open_project = ui::use_hook([settings, project] {
    return std::function<void(const fs::path&)>([settings, project](const fs::path& folder) {
      {
        // The guard lives in this inner block, so the settings are changed and saved, and the
        // guard released, before project.set opens the folder.
        auto guard = settings.write();
        guard->recent_projects = recent_after_open(std::move(guard->recent_projects), path_text(folder));
        (void)save_settings(*guard);  // a failed write keeps the new order in memory only
      }
      project.set(folder);
    });
  });

  // Only the settings pop-up locks the page's scroll; the connect window does not.
  ui::use_effect([settings_open] {
    // Reading the flag inside the effect ties it to the flag: opening the pop-up sends the lock
    // script, closing it the unlock script.
    ui::spawn(run_script_effect(std::string(settings_open.read() ? kScrollLockScript : kScrollUnlockScript)));
  });
  ui::use_effect([light] { ui::eval_js(body_class_script(light.read())); });
  ui::use_task([light, chosen, source] { return follow_system_theme(light, chosen, source); });

  // Makes a callback that flips a flag, so the same header button opens a pop-up and closes it
  // again.
  auto toggle = [](ui::Signal<bool> flag) { return [flag] { flag.set(!flag.peek()); }; };
  ui::Node header =
      ui::component(kit::Header, kit::HeaderProps{{}, toggle(settings_open), toggle(connect_open)});
  ui::Node settings_popup =
      settings_open.read()
          ? ui::component(SettingsPopup,
                          SettingsPopupProps{kit::ThemeState{light, chosen}, [settings_open] { settings_open.set(false); }})
          : ui::empty();
  ui::Node connect_popup =
      connect_open.read() ? ui::component(McpPopup, McpPopupProps{[connect_open] { connect_open.set(false); }})
                          : ui::empty();

  const std::optional<fs::path>& open = project.read();
  ui::Node body;
  if (open) {
    // The view gets its own copy of the path; its close callback empties the project signal, which
    // brings the picker back.
    body = ui::component(ProjectView, ProjectViewProps{*open, [project] { project.set(std::nullopt); }});
  } else {
    body = ui::component(ProjectPicker, ProjectPickerProps{open_project});
  }
  return ui::div().cls("app-root").child(std::move(header), std::move(settings_popup), std::move(connect_popup),
                                         ui::component(kit::Banners, kit::BannersProps{}), std::move(body));
}

}  // namespace mq
