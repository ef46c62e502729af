// The first render as page markup: a page that carries the tree its first patch
// builds as HTML shows it while it parses, before any script runs; the bridge
// script then takes the parsed nodes for the patch's own (assets/bridge.js,
// __mq.attach) instead of building them.
#pragma once

#include <optional>
#include <string>

#include "ui/patch.h"

namespace ui {

struct FirstRenderHtml {
  std::string html;   // the mount point's children, as markup
  // JSON: [[id, kind, parent id], ...] of every node below the mount point in
  // document order; kind "e" element, "t" text, "c" placeholder comment.
  std::string order;
};

// The markup of a patch that only builds nodes, sets their attributes and
// listeners, and places them below the mount point (id 0). Nothing for a patch
// that does anything else, or builds a tree the HTML parser would not give back
// node for node (an empty or a second adjacent text node, an element whose
// content the parser treats apart, content inside an element that has none).
std::optional<FirstRenderHtml> first_render_html(const Patch& patch);

}  // namespace ui
