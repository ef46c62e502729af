/*
 * Leaves case mapping to ICU: unicode_lower converts the whole text to UTF-16 and back, while
 * upper_first maps one code point and copies the remaining bytes untouched.
 */
#include "src/core/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mq {

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t end = 0;
  UChar32 c;
  // Moves `end` past the first character, where the copied tail begins, and makes c negative on
  // malformed input.
  U8_NEXT(s, end, static_cast<std::int32_t>(text.size()), c);
  if (c < 0) return std::string(text);  // not UTF-8: nothing to map
  icu::UnicodeString first(c);
  std::string out;
  first.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

}  // namespace mq
