/*
 * Paints the application icon in code and fills in the settings the window opens with.
 * window_config() draws the rest together: window_icon() wraps the buffer from
 * window_icon_pixels(), and custom_head() puts the stylesheet inline. No result is kept, so each
 * call builds its parts anew.
 */
#include "src/app/window.h"

#include <algorithm>

#include "src/app/kit_glue.h"
#include "src/core/assets.h"

namespace mq {

namespace {

// The pixel bounds follow from the core and the radius: 19.84 - 3.2 = 16.64, so column 17 is the
// first. Change them together, or the shape is cut off.
struct Card {
  float left, right, top, bottom;  // the core rectangle; corners have radius 3.2
  int x0, x1, y0, y1;              // the only pixels that can fall inside
};

constexpr Card kCards[] = {
    {19.84f, 33.92f, 16.64f, 40.96f, 17, 37, 14, 44},
    {30.08f, 44.16f, 23.04f, 47.36f, 27, 47, 20, 50},
};

bool inside(const Card& c, int x, int y) {
  if (x < c.x0 || x > c.x1 || y < c.y0 || y > c.y1) return false;
  float fx = static_cast<float>(x);
  float fy = static_cast<float>(y);
  // Zero between the edges, else the distance to the nearer one. Pixel (17, 30) is 2.84 left of
  // the first core and inside; (17, 14) is also 2.64 above it, and 8.07 + 6.97 exceeds 10.24.
  float dx = std::max({c.left - fx, 0.0f, fx - c.right});
  float dy = std::max({c.top - fy, 0.0f, fy - c.bottom});
  const float r = 3.2f;
  return dx * dx + dy * dy <= r * r;
}

// Clamped first, because converting an out-of-range float to an integer is undefined.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

std::vector<std::uint8_t> window_icon_pixels() {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kIconSide * kIconSide * 4));
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kIconSide + x) * 4)];
      // The centre lies between pixels 31 and 32, which keeps the disc symmetric.
      float cx = static_cast<float>(x) - 31.5f;
      float cy = static_cast<float>(y) - 31.5f;
      p[3] = cx * cx + cy * cy <= 1024.0f ? 255 : 0;
      if (inside(kCards[0], x, y) || inside(kCards[1], x, y)) {
        p[0] = p[1] = p[2] = 255;
        continue;
      }
      float t = static_cast<float>(x + y) / 128.0f;
      p[0] = channel(120.0f * t);
      p[1] = channel(120.0f - 60.0f * t);
      p[2] = channel(212.0f - 20.0f * t);
    }
  }
  return px;
}

std::optional<platform::IconImage> window_icon() {
  return platform::IconImage{kIconSide, kIconSide, window_icon_pixels()};
}

std::string custom_head() {
  std::string head =
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\"><style>";
  head += asset("style.css");
  head += "</style>";
  return head;
}

platform::WindowConfig window_config() {
  platform::WindowConfig config;
  config.title = std::string(kAppName) + " " + std::string(kAppVersion);
  config.icon = window_icon();
  config.inner_width = 1020;
  config.inner_height = 860;
  config.decorations = true;
  config.transparent = false;
  config.focused = true;
  config.custom_head = custom_head();
  return config;
}

}  // namespace mq
