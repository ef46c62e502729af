// The program's colour value, 8-bit RGBA, and reading one from hexadecimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// "#RRGGBB" (any number of leading "#", further bytes ignored); alpha is 255.
std::optional<Rgba> parse_hex_color(std::string_view text);

}  // namespace mq
