/*
 * Builds one SVG element with a path for each string, in the order given, so later paths are drawn
 * over earlier ones.
 */
#include "src/workspace/view/icons.h"

namespace mq {

ui::Node line_icon(std::initializer_list<const char*> paths) {
  ui::Node svg = ui::svg::svg().cls("icon").attr("viewBox", "0 0 24 24").attr("aria-hidden", "true");
  for (const char* d : paths) svg.child(ui::svg::path().attr("d", d));
  return svg;
}

}  // namespace mq
