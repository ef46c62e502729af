// One checked fact, as the check lists of every step show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mq {

struct CheckRow {
  std::string label;   // fixed text chosen by the code that builds the row
  std::string detail;  // what was found; may be empty
  bool ok = false;
  friend bool operator==(const CheckRow&, const CheckRow&) = default;
};

// A list passes when every row is ok.
inline bool all_ok(const std::vector<CheckRow>& rows) {
  for (const auto& r : rows) {
    if (!r.ok) return false;
  }
  return true;
}

// The first failing row as "{label}: {detail}"; nothing when every row passes.
inline std::optional<std::string> first_failure(const std::vector<CheckRow>& rows) {
  for (const auto& r : rows) {
    if (!r.ok) return r.detail.empty() ? r.label : r.label + ": " + r.detail;
  }
  return std::nullopt;
}

}  // namespace mq
