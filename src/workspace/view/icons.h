// The pages' inline icons: stroked SVG paths on a 24×24 grid, drawn in the
// current text colour by the stylesheet's ".icon" rule and hidden from
// assistive technology.
#pragma once

#include <initializer_list>

#include "ui/node.h"

namespace mq {

ui::Node line_icon(std::initializer_list<const char*> paths);

}  // namespace mq
