// What composing one store screenshot yields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/imaging/store_export.h"

namespace mq {

struct ComposedScreen {
  std::vector<ExportedImage> entries;
  // The percent-encoded path of the file the Screenshots step shows, if any.
  std::optional<std::string> preview;
};

// Writes a composed canvas at every selected store size (handed over as pixels: a
// PNG round trip in memory would cost an encode and a decode and give the same
// files). The error names the language and the screen.
Result<ComposedScreen> export_composed(const RgbaImage& canvas, std::uint32_t screen,
                                       std::string_view language, std::string_view play_code,
                                       const ExportPlan& plan, SizeWork work);

// "Resize failed for [{language}] screen {screen}: {error}", the text of a failed export.
std::string resize_failure_text(std::string_view language, std::uint32_t screen, std::string_view error);

}  // namespace mq
