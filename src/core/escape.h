// Texts placed into another format, escaped for it.
#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

namespace mq {

// A TOML basic string, quotes included.
std::string toml_quoted(std::string_view text);

// Text for XML content or an attribute value: & < > " ' as entities, tab, line
// feed and carriage return as character references (an attribute would otherwise
// read them as spaces). XML 1.0 allows no other control character below U+0020,
// not even as a reference, so a text holding one is refused with that reason.
Result<std::string> xml_escaped(std::string_view text);

// A text as one single-quoted POSIX shell word, each ' written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace mq
