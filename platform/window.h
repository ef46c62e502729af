// What the window host needs to open the application's window: plain data, so
// that the configuration is made and tested without the window toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An 8-bit RGBA image, rows top to bottom, bytes red, green, blue, alpha.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowConfig {
  std::string title;
  std::optional<IconImage> icon;  // none: the toolkit's default icon
  int inner_width = 0;            // logical pixels, the page's area
  int inner_height = 0;
  bool decorations = true;
  bool transparent = false;
  bool focused = true;
  std::string custom_head;  // inserted verbatim into the page's head
};

}  // namespace platform
