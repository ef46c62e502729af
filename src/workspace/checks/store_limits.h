// The store texts checked against each store's length limits, and the support
// address against the one form both stores take, before anything is uploaded: a
// listing upload with a text over its limit would fail part way at the store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"

namespace mq {

enum class StoreListing { AppStore, GooglePlay };

// One text over its store's limit: the language ("all languages" for the app
// name), the field as the pages name it, its length and the limit, in characters
// (Unicode scalar values).
struct OverLimit {
  std::string language;
  std::string field;
  std::size_t chars = 0;
  std::size_t limit = 0;
  friend bool operator==(const OverLimit&, const OverLimit&) = default;
};

// The texts of `store`'s listing that are over their limits, in the order of the
// project's languages, the app name first.
std::vector<OverLimit> store_texts_over_limit(const ProjectState& state, StoreListing store);

// "en-US Keywords 120/100, fr-FR Description 4012/4000".
std::string over_limit_list(const std::vector<OverLimit>& over);

// Why `store`'s listing upload must not start: "Too long for {store}: {list} —
// shorten them in the Store text step", or nothing.
std::optional<std::string> listing_upload_blocker(const ProjectState& state, StoreListing store);

// An absolute https URL with a host ("https://example.com/support").
bool is_https_url(std::string_view url);

}  // namespace mq
