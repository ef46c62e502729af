#include "src/workspace/stores/store_languages.h"

namespace mq {

std::string_view store_language_name(std::string_view code) {
  for (const StoreLanguage& lang : kStoreLanguages) {
    if (lang.code == code) return lang.name;
  }
  return {};
}

}  // namespace mq
