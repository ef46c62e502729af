// The two file pickers of the workspace: raw screenshots for one store language,
// and the app logo, which is copied into the project's "assets" folder. Each runs
// as a task of the project view, awaits the system's open-file dialog and records
// the choice through the workspace's editor (saved at once); a cancelled dialog
// changes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "src/project/project_state.h"
#include "src/workspace/ws/ws_services.h"
#include "ui/task.h"

namespace mq {

// Why a chosen file is not taken as an image: "Not added: {name} is not a PNG or
// JPEG image" (judged from its first bytes) or "… could not be read (…)"; nothing
// for a readable PNG or JPEG.
std::optional<std::string> picked_image_problem(const std::filesystem::path& file);

// Appends the chosen images (those not listed yet) to the language's screenshots,
// in the dialog's order, and gives the language at least as many captions. Files
// that are no PNG or JPEG are left out and named in the error.
ui::Task<Status> pick_source_images(ProjectEditor edit, std::filesystem::path folder, std::string language);

// Copies the chosen image to "<folder>/assets/<its name>" and records the copy as
// the logo (the chosen file itself when it cannot be copied there). A file that is
// no PNG or JPEG is refused, named in the error, and nothing changes.
ui::Task<Status> pick_app_logo(ProjectEditor edit, std::filesystem::path folder,
                               std::optional<std::string> current_logo);

// The blocking part of the logo pick: where the logo lives afterwards. A source
// that already is the destination is not copied; a different file at the
// destination that is not the current logo is first kept beside it as
// "<stem>.replaced-<YYYYMMDD-HHMMSS><ext>". Nothing is written outside the project.
std::filesystem::path place_logo(const std::filesystem::path& folder, const std::filesystem::path& source,
                                 const std::optional<std::string>& current_logo);

}  // namespace mq
