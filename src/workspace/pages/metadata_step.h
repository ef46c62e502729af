// The Store text step: per store language, the texts the listing uploads send to
// the stores and the Play release takes its notes from, each with a counter
// against the store's limit, plus the one support address. Every keystroke is
// saved; a text over its limit is kept and only marked.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"
#include "src/workspace/ws/ws.h"
#include "ui/node.h"

namespace mq {

// The language the step edits: the workspace's current language when the
// project has it, else the first store language, else "en-US".
std::string edited_store_language(const std::vector<std::string>& locales, std::string_view current);

// A tab's check mark: the language has a filled description and, when the
// project goes to Google Play, a filled short description.
bool is_language_described(const std::map<std::string, StoreText>& store_texts, std::string_view language,
                           PlatformType platform);

// The store's limit of the store-text field, in characters.
std::size_t store_text_limit(StoreTextField field);

// "{count}/{limit}" and its class ("char-count", with " char-over" past the limit);
// the count is of Unicode scalar values, as stored.
struct CharCounter {
  std::string text;
  std::string cls;
};
CharCounter char_counter(std::string_view text, std::size_t limit);

// One per-language field of `language`: the label with its counter, a one-line
// input (rows 1) or a text area, and the hint. Each input saves the whole value.
ui::Node store_text_field(const Ws& ws, const std::string& language, std::string_view label, std::string_view hint,
                          std::size_t limit, int rows, StoreTextField field);

}  // namespace mq
