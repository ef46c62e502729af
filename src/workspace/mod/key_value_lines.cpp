/*
 * Scans a text line by line for one key; the first match wins, and the second lookup name forwards
 * to the same scan.
 */
#include "src/workspace/mod/key_value_lines.h"

#include "src/core/text.h"

namespace mq {

std::string_view strip_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::optional<std::string> key_value_line(std::string_view text, std::string_view key) {
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(line.substr(0, eq)) != key) continue;
    // Whitespace goes before the quotes, so `k = " a "` keeps the spaces inside them.
    return std::string(strip_char(trim(line.substr(eq + 1)), '"'));
  }
  return std::nullopt;
}

std::optional<std::string> line_value(std::string_view text, std::string_view key) {
  return key_value_line(text, key);
}

}  // namespace mq
