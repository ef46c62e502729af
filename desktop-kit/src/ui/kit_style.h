// The kit's stylesheet: one text, carried as a style element by every kit
// component that draws (the header, the general settings). Its colours come from
// custom properties the application sets on the page's body, each with a dark
// fallback, so the application's light theme recolours the kit as well.
#pragma once

#include <string_view>

namespace kit {

std::string_view kit_stylesheet();

}  // namespace kit
