// The ten store languages the program offers, with their English names.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace mq {

struct StoreLanguage {
  std::string_view code;
  std::string_view name;
};

// In the order the language lists and the MCP tools show them.
inline constexpr std::array<StoreLanguage, 10> kStoreLanguages{{
    {"ar-SA", "Arabic"},
    {"en-US", "English"},
    {"fr-FR", "French"},
    {"hi", "Hindi"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"sq", "Albanian"},
    {"tr", "Turkish"},
    {"ur", "Urdu"},
    {"zh-Hans", "Chinese (Simplified)"},
}};

// The table, for the code that lists or offers the languages.
inline std::span<const StoreLanguage> store_languages() { return kStoreLanguages; }

// The English name of a code (exact, case-sensitive match), else the empty text.
std::string_view store_language_name(std::string_view code);

// The name a language is shown by: its English name, or for a code the table
// lacks (one written into the project file by hand) the code itself.
std::string language_display_name(std::string_view code);

}  // namespace mq
