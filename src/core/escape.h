// Texts placed into another format, escaped for it.
#pragma once

#include <string>
#include <string_view>

namespace mq {

// A TOML basic string, quotes included.
std::string toml_quoted(std::string_view text);

// Text for XML content or an attribute value: & < > " ' as entities.
std::string xml_escaped(std::string_view text);

// A text as one single-quoted POSIX shell word, each ' written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace mq
