/*
 * Hands a finished canvas to the store-size export and wraps the outcome: either the entries with
 * a preview path derived from them, or a single error text that says which language and screen
 * failed.
 */
#include "src/imaging/composed_screen.h"

#include <fmt/format.h>

namespace mq {

Result<ComposedScreen> export_composed(const RgbaImage& canvas, std::uint32_t screen,
                                       std::string_view language, std::string_view play_code,
                                       const ExportPlan& plan, SizeWork work) {
  auto entries = export_store_sizes(canvas, screen, language, play_code, plan, work);
  if (!entries) {
    return make_error(resize_failure_text(language, screen, entries.error()));
  }
  ComposedScreen out;
  // Read from the entries before the next line moves them away.
  out.preview = preview_text(*entries);
  out.entries = std::move(entries).value();
  return out;
}

std::string resize_failure_text(std::string_view language, std::uint32_t screen, std::string_view error) {
  return fmt::format("Resize failed for [{}] screen {}: {}", language, screen, error);
}

}  // namespace mq
