#include "desktop-kit/src/links.h"

#include <system_error>
#include <thread>

#include "platform/process.h"
#include "src/core/text.h"

namespace kit {

namespace {

// One code point of valid UTF-8 at `i`, advancing `i`; nothing on an invalid sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool is_forbidden(char32_t c) {
  switch (c) {
    case '"':
    case '\'':
    case '`':
    case '|':
    case '^':
    case '<':
    case '>':
    // A NUL cannot be passed in an argument: it would cut the address short.
    case U'\0':
      return true;
    default:
      return mq::is_unicode_space(c);
  }
}

}  // namespace

bool is_shell_safe(std::string_view text) {
  const std::string_view t = mq::trim(text);
  if (t.empty()) return false;
  const std::string lower = mq::ascii_lower(t.substr(0, 8));
  if (!mq::starts_with(lower, "http://") && !mq::starts_with(lower, "https://")) return false;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = next_code_point(t, i);
    if (!c || is_forbidden(*c)) return false;
  }
  return true;
}

void launch_browser(const std::string& url) {
  platform::ProcessSpec spec;
  spec.argv = {"xdg-open", url};
  spec.capture_output = false;
  auto child = platform::spawn_process(spec);
  if (child) platform::wait_process(child->pid);
}

bool open_url(std::string_view url) {
  if (!is_shell_safe(url)) return false;
  try {
    std::thread(launch_browser, std::string(mq::trim(url))).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the link stays unopened, the program runs on
  }
  return true;
}

}  // namespace kit
