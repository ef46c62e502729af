/*
 * Pulls single settings out of build file text already in memory, and finds the Xcode and Gradle
 * files that supply such text. The lookups keep no state and give nothing when a setting is absent
 * or unusable, so callers can chain them as fallbacks. They differ on an empty value:
 * env_line_value goes on to later lines, while parse_build_settings and gradle_setting stop there.
 * The two finders read through project_reads.h, so a kept listing can serve them and a trail notes
 * what they read.
 */
#include "src/workspace/mod/scan_lookups.h"

#include <system_error>

#include <toml++/toml.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/mod/key_value_lines.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> toml_section_value(std::string_view text, std::string_view section,
                                              std::string_view key) {
  if (section.empty()) return std::nullopt;
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  // A dotted section walks nested tables: "mobile.ios" is the table ios inside mobile. A path that
  // is missing or is not a table gives a null pointer, which ends as no value.
  const toml::table* table = document.at_path(section).as_table();
  const toml::node* value = table ? table->get(key) : nullptr;
  if (value == nullptr) return std::nullopt;
  if (const auto* string = value->as_string()) {
    if (string->get().empty()) return std::nullopt;
    return string->get();
  }
  if (const auto* integer = value->as_integer()) return std::to_string(integer->get());
  return std::nullopt;
}

std::optional<std::string> env_line_value(std::string_view text, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (!starts_with(line, prefix)) continue;
    std::string_view value = line.substr(prefix.size());
    // For VERSION="1.2.0" # store this leaves "1.2.0" with its quotes, and the trim below makes
    // them outermost before they are stripped. Without " #" find gives npos and the whole value
    // stays.
    value = value.substr(0, value.find(" #"));
    value = strip_char(strip_char(trim(value), '"'), '\'');
    if (value.empty() || contains(value, "$") || contains(value, "{")) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> parse_build_settings(std::string_view text, std::string_view key) {
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    const auto sep = line.find(" = ");
    // The whole key is compared, so a longer name that merely begins with it does not match.
    if (sep == std::string_view::npos || trim(line.substr(0, sep)) != key) continue;
    std::string_view value = trim(line.substr(sep + 3));
    while (!value.empty() && value.back() == ';') value.remove_suffix(1);
    value = trim(strip_char(trim(value), '"'));
    if (value.empty() || contains(value, "$(")) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> gradle_setting(std::string_view text, std::string_view key) {
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (!starts_with(line, key)) continue;
    const std::string_view after_key = line.substr(key.size());
    // A bracket or space must follow, or "package_name" would also match a longer word starting
    // the same way.
    if (!starts_with(after_key, "(") && !starts_with(after_key, " ")) continue;
    const auto open = line.find_first_of("'\"");
    if (open == std::string_view::npos) continue;
    // `app_identifier(ENV["APP_ID"])` names a variable, not an identifier.
    if (contains(line.substr(key.size(), open - key.size()), "ENV")) return std::nullopt;
    const std::string_view rest = line.substr(open + 1);
    const std::string_view value = rest.substr(0, rest.find_first_of("'\""));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> read_key_value(std::string_view text, std::string_view key) {
  // Groovy writes strings in single quotes as often as in double ones.
  auto unquote = [](std::string_view v) {
    return std::string(strip_char(strip_char(v, '"'), '\''));
  };
  if (auto value = key_value_line(text, key)) return unquote(*value);
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (!starts_with(line, key) || line.size() == key.size()) continue;
    // The key must be followed directly by white space (Unicode, as trimming uses).
    const std::string_view after = line.substr(key.size());
    // "versionCode 42" gets shorter when trimmed after the key and yields "42"; "versionCodeName
    // 42" does not and is skipped.
    if (trim_start(after).size() == after.size()) continue;
    const std::string_view rest = trim(after);
    if (rest.empty() || rest.front() == '=') continue;
    return unquote(rest);
  }
  return std::nullopt;
}

std::string find_xcode_project(const fs::path& folder) {
  for (const fs::path& entry : folder_entries(folder)) {
    if (entry.extension() != ".xcodeproj") continue;
    const fs::path file = entry / "project.pbxproj";
    // Noted before the read, so a change made during the read still shows against the earlier
    // stamp.
    ReadTrail::note(file);
    if (auto text = read_utf8_file(file)) return std::move(*text);
  }
  return {};
}

std::string find_gradle_file(const fs::path& folder) {
  for (const char* rel :
       {"app/build.gradle.kts", "app/build.gradle", "build.gradle.kts", "build.gradle"}) {
    // A readable but empty file also ends the search, with "" as the result.
    if (auto text = read_project_text(folder, rel)) return std::move(*text);
  }
  return {};
}

}  // namespace mq
