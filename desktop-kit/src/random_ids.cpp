/*
 * Draws random bytes from the kernel, writes them as hexadecimal text and keeps one such text as
 * the id of the whole process.
 */
#include "desktop-kit/src/random_ids.h"

#include <sys/random.h>

#include <cerrno>

namespace kit {

std::string hex_lower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may fill only part of the buffer, so the loop asks again for what is still
    // missing.
    auto got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // no generator: the remaining bytes stay zero
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

const std::string& launch_id() {
  static const std::string id = hex_lower(random_bytes(16));
  return id;
}

}  // namespace kit
