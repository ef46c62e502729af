// Reading one KEY=value setting out of a text by plain line matching, the way the
// build files of a project (Dioxus.toml, generated Gradle files) are looked up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq {

// The value of the first line whose text before its first "=", trimmed, is exactly
// `key`: the text after that "=", trimmed, with every leading and trailing double
// quote removed (it may be empty). Sections and comments are not considered; no
// matching line gives nothing.
std::optional<std::string> key_value_line(std::string_view text, std::string_view key);

// The same lookup, under the name the version scans use ("version_name",
// "version_code").
std::optional<std::string> line_value(std::string_view text, std::string_view key);

// Every leading and trailing occurrence of `c` removed.
std::string_view strip_char(std::string_view text, char c);

}  // namespace mq
