// Lookups of single settings in a project's own build files (TOML, shell scripts,
// Xcode build settings, Gradle and fastlane files). Each gives a value or nothing.
// TOML is parsed as TOML; the others split the text into lines and parse no
// format fully.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mq {

// The value of `key` in the table `section` (dotted for a nested one: "mobile.ios")
// of a TOML document: a string as it reads, an integer in decimal. An empty string,
// a value of another type, a missing key and a text that is not TOML give nothing.
std::optional<std::string> toml_section_value(std::string_view text, std::string_view section,
                                              std::string_view key);

// `KEY=value` at the start of a trimmed line, cut before " #", stripped of outer
// double then single quotes; values that are empty or refer to variables ("$",
// "{") are passed over for a later line.
std::optional<std::string> env_line_value(std::string_view text, std::string_view key);

// The first Xcode build setting `KEY = value;` decides; a value that is empty or
// refers to another setting ("$(") gives nothing.
std::optional<std::string> parse_build_settings(std::string_view text, std::string_view key);

// The quoted argument of `key "value"` or `key("value")` (fastlane Appfile). A
// value read from the environment (ENV[...]) gives nothing.
std::optional<std::string> gradle_setting(std::string_view text, std::string_view key);

// A Gradle setting: `key = value` (Kotlin), else `key value` (Groovy), with outer
// double and single quotes removed.
std::optional<std::string> read_key_value(std::string_view text, std::string_view key);

// The text of "project.pbxproj" in the folder's first readable "*.xcodeproj", or "".
std::string find_xcode_project(const std::filesystem::path& folder);

// The text of the first readable of app/build.gradle.kts, app/build.gradle,
// build.gradle.kts, build.gradle, or "".
std::string find_gradle_file(const std::filesystem::path& folder);

}  // namespace mq
