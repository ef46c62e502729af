// Full Unicode case mapping, for the names a build derives from the project slug
// (the default Android package, the default upload-key alias), the library's
// search and the log's filter. Locale-neutral (the root locale), so the result
// does not depend on the user's language.
#pragma once

#include <string>
#include <string_view>

namespace mq {

// The whole text lower-cased ("My-App" gives "my-app"; one character may become
// several).
std::string unicode_lower(std::string_view text);

// The text with only its first character upper-cased ("ßx" gives "SSx"); the rest
// unchanged; an empty text stays empty.
std::string upper_first(std::string_view text);

}  // namespace mq
