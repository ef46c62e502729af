/*
 * Finds the build tools by trying environment variables first and the home folder next, ending in
 * a fallback path, so the path lookups return something even when nothing is installed. The
 * version readers work on text handed to them: one reads a lock file line by line, the other sorts
 * the first two words of a program's output into one of three outcomes. Nothing is cached or
 * started here.
 */
#include "src/workspace/android_build/tool_lookup.h"

#include <unicode/utf8.h>

#include <system_error>
#include <vector>

#include "platform/known_folders.h"
#include "src/core/environment.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The first `limit` words of a text split at runs of Unicode white space.
std::vector<std::string_view> leading_words(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // Offset where the current word began; empty while the scan is between words.
  std::optional<std::int32_t> word_start;
  while (i < length && words.size() < limit) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Ill-formed bytes decode to a negative value and count as part of a word, so broken output
    // still yields words.
    const bool space = c >= 0 && is_unicode_space(static_cast<char32_t>(c));
    if (space && word_start) {
      words.push_back(text.substr(*word_start, at - *word_start));
      word_start.reset();
    } else if (!space && !word_start) {
      word_start = at;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it, so it is
  // added here.
  if (word_start && words.size() < limit) words.push_back(text.substr(*word_start));
  return words;
}

}  // namespace

fs::path find_dx() {
  fs::path cargo;
  if (auto home = env_var("CARGO_HOME")) {
    cargo = *home;
  } else if (auto profile = platform::home_dir()) {
    cargo = *profile / ".cargo";
  } else {
    cargo = ".cargo";
  }
  const fs::path candidate = cargo / "bin" / "dx";
  std::error_code ec;
  // Any error while looking counts as "no such file" and leads to the bare name.
  if (fs::is_regular_file(candidate, ec)) return candidate;
  return "dx";
}

fs::path find_android_sdk() {
  for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    if (auto v = env_var(name); v && !v->empty()) return *v;
  }
  if (auto home = platform::home_dir()) return *home / "Android" / "Sdk";
  return fs::path("Android") / "Sdk";
}

std::optional<std::string> dioxus_version_in_lock(std::string_view lock_text) {
  const std::vector<std::string_view> lines = split_lines(lock_text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The whole trimmed line must be equal, so a package such as "dioxus-core" is not mistaken for
    // this one. The first match decides the result, even when no version follows it.
    if (trim(lines[i]) != "name = \"dioxus\"") continue;
    if (i + 1 == lines.size()) return std::nullopt;
    constexpr std::string_view kVersionKey = "version = ";
    std::string_view next = trim(lines[i + 1]);
    if (!starts_with(next, kVersionKey)) return std::nullopt;
    // What remains is the quoted value: from version = "0.7.1" the two loops below leave 0.7.1.
    next.remove_prefix(kVersionKey.size());
    while (!next.empty() && next.front() == '"') next.remove_prefix(1);
    while (!next.empty() && next.back() == '"') next.remove_suffix(1);
    return std::string(next);
  }
  return std::nullopt;
}

DxVersion parse_dx_version(const std::optional<std::string>& output) {
  const std::string_view text = output ? std::string_view(*output) : std::string_view();
  const std::vector<std::string_view> words = leading_words(text, 2);
  if (words.empty()) return DxNotFound{};
  // "dioxus 0.7.1 (abc)" gives version 0.7.1. The word "dioxus" alone has no version and is
  // reported as another tool.
  if (words[0] == "dioxus" && words.size() == 2) return DioxusCli{std::string(words[1])};
  return DxOtherTool{std::string(words[0])};
}

}  // namespace mq
