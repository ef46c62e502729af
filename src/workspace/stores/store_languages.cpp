/*
 * Looks codes up in the fixed language table by a linear scan. No entry has an empty name, so an
 * empty result means an unknown code: "tr" is shown as "Turkish", "de-DE" as itself.
 */
#include "src/workspace/stores/store_languages.h"

namespace mq {

std::string_view store_language_name(std::string_view code) {
  for (const StoreLanguage& lang : kStoreLanguages) {
    if (lang.code == code) return lang.name;
  }
  return {};
}

std::string language_display_name(std::string_view code) {
  const std::string_view name = store_language_name(code);
  return std::string(name.empty() ? code : name);
}

}  // namespace mq
