/*
 * Checks and raises dotted version texts. Raising one does not check it first: a part that cannot
 * be parsed counts as 0, and parts past the third are dropped.
 */
#include "src/workspace/mod/version.h"

#include <fmt/format.h>

#include <array>

#include "src/core/text.h"

namespace mq {

bool is_valid_version(std::string_view text) {
  const auto parts = split(text, '.');
  if (parts.empty() || parts.size() > 3) return false;
  for (std::string_view p : parts) {
    // Nine digits keep a part at 999999999 or below, which fits a signed 32-bit integer.
    if (p.empty() || p.size() > 9) return false;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

std::string bump_version(std::string_view text, VersionPart part) {
  std::array<std::uint64_t, 3> n{0, 0, 0};
  const auto parts = split(text, '.');
  for (std::size_t i = 0; i < parts.size() && i < 3; ++i) n[i] = parse_u64(parts[i]).value_or(0);
  const auto at = static_cast<std::size_t>(part);
  // A part at the 64-bit limit stays there rather than wrapping to 0.
  if (n[at] != UINT64_MAX) ++n[at];
  // "1.4.2" raised at Minor gives "1.5.0".
  for (std::size_t i = at + 1; i < 3; ++i) n[i] = 0;
  return fmt::format("{}.{}.{}", n[0], n[1], n[2]);
}

}  // namespace mq
