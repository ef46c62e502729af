// The flat-colour screenshot run: for every store language and every raw
// screenshot of it, the caption drawn over a flat colour and written at every
// selected store size into the project's fastlane folders. The window's
// "Generate Manual" job and the MCP server's generate_screenshots tool both run it;
// they differ only in where the log lines and preview addresses go and in what
// they do with the result.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/imaging/export_plan.h"
#include "src/imaging/image.h"
#include "src/imaging/store_export.h"
#include "src/project/project_state.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// The Google Play folder name of a store language: hi → hi-IN, tr → tr-TR,
// zh-Hans → zh-CN, ar-SA → ar; every other code unchanged (exact match).
std::string play_language_code(std::string_view language);

// The two background colours of a run: odd screens (1, 3, …) on the primary,
// even ones on the secondary.
struct ManualColours {
  Rgba primary;
  Rgba secondary;
  friend bool operator==(const ManualColours&, const ManualColours&) = default;
};

// The project's primary colour, else #3B82F6; its secondary colour when that is
// set and parses, else one made lighter from the primary.
ManualColours manual_colours(std::string_view primary_color, std::string_view secondary_color);

// Fails, touching nothing, unless every code of `locales` and its Play code is one
// safe folder name and every folder a run clears or writes for them lies inside
// the project.
Status check_run_folders(const ExportPlan& plan, const std::filesystem::path& project_folder,
                         const std::vector<std::string>& locales);

// Deletes a language's Android phone screenshots (when the plan exports Android)
// and its desktop files (for a desktop project); failures, a missing folder
// included, are passed over.
void clear_language_outputs(const ExportPlan& plan, std::string_view language,
                            std::string_view play_code);

// Receives "/localimg/<encoded path>" of each finished screen that has a preview.
using PreviewSink = std::function<void(std::string url)>;

// Runs the whole generation over `state` (a copy the run owns) in `project_folder`,
// one screen after another, each composed and exported on the blocking pool.
// Before a language's screens its Android phone screenshots and desktop files are
// deleted, so afterwards they are exactly this run's. The result lists every
// written image (languages, then screens, then sizes); an error is the first
// failure's text, which the caller shows instead of logging it. Nothing is
// deleted or written when a language has no raw screenshot or a code cannot be a
// folder name. Runs on the UI thread (or the `mcp` loop), as do `log` and
// `preview`.
ui::Task<Result<std::vector<ExportedImage>>> run_manual_generation(ProjectState state,
                                                                  std::filesystem::path project_folder,
                                                                  JobLog log, PreviewSink preview);

}  // namespace mq
