/*
 * Measures a project's store texts against a length table per store, and tests whether an address
 * is an https URL. Each table row pairs a member pointer with its label and limit, so one loop
 * serves both stores. The upload blocker runs that measurement and formats what it finds; an empty
 * result means there is nothing to block. Lengths are counted in code points, not bytes.
 */
#include "src/workspace/checks/store_limits.h"

#include <fmt/format.h>

#include <span>

#include "src/core/text.h"

namespace mq {

namespace {

constexpr std::size_t kAppNameLimit = 30;  // App Store name and Google Play title
constexpr std::string_view kAllLanguages = "all languages";

struct FieldLimit {
  std::string StoreText::*field;
  std::string_view label;
  std::size_t limit;
};

constexpr FieldLimit kAppStoreFields[] = {
    {&StoreText::description, "Description", 4000},
    {&StoreText::whats_new, "What's new", 4000},
    {&StoreText::keywords, "Keywords", 100},
    {&StoreText::promo_text, "Promotional text", 170},
};

// The Play release takes What's new itself, cut to the notes' limit.
constexpr FieldLimit kPlayFields[] = {
    {&StoreText::description, "Full description", 4000},
    {&StoreText::short_description, "Short description", 80},
};

std::string_view store_name(StoreListing store) {
  return store == StoreListing::AppStore ? "the App Store" : "Google Play";
}

}  // namespace

// The app name is measured once and trimmed, while the per-language fields are counted as stored,
// so spaces at their ends use up the limit.
std::vector<OverLimit> store_texts_over_limit(const ProjectState& state, StoreListing store) {
  std::vector<OverLimit> over;
  const std::size_t name_chars = code_point_count(trim(state.app_name));
  if (name_chars > kAppNameLimit) {
    over.push_back({std::string(kAllLanguages), store == StoreListing::AppStore ? "App name" : "Play title",
                    name_chars, kAppNameLimit});
  }
  const auto fields = store == StoreListing::AppStore ? std::span<const FieldLimit>(kAppStoreFields)
                                                      : std::span<const FieldLimit>(kPlayFields);
  for (const std::string& language : state.locales) {
    auto entry = state.store_texts.find(language);
    // A language without stored texts has nothing to measure and is passed over.
    if (entry == state.store_texts.end()) continue;
    for (const FieldLimit& f : fields) {
      const std::size_t chars = code_point_count(entry->second.*f.field);
      // A text exactly at its limit passes: 100 characters of keywords are fine, 101 are listed.
      if (chars > f.limit) over.push_back({language, std::string(f.label), chars, f.limit});
    }
  }
  return over;
}

std::string over_limit_list(const std::vector<OverLimit>& over) {
  std::string text;
  for (const OverLimit& o : over) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {} {}/{}", o.language, o.field, o.chars, o.limit);
  }
  return text;
}

std::optional<std::string> listing_upload_blocker(const ProjectState& state, StoreListing store) {
  const std::vector<OverLimit> over = store_texts_over_limit(state, store);
  if (over.empty()) return std::nullopt;
  return fmt::format("Too long for {}: {} \u2014 shorten them in the Store text step", store_name(store),
                     over_limit_list(over));
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || ascii_lower(url.substr(0, kScheme.size())) != kScheme) return false;
  const std::string_view rest = url.substr(kScheme.size());
  // A rest of "example.com/support" gives the host "example.com"; with none of the three
  // delimiters, npos makes the whole rest the host.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.find_first_of(" \t\r\n@") != std::string_view::npos) return false;
  for (char c : url) {
    // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and be
    // refused here as well.
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  }
  return host.front() != '.' && host.front() != ':';
}

}  // namespace mq
