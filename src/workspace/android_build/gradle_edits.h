// Text edits of the Gradle project that `dx` generates and of the project's
// Dioxus.toml. The files are edited as plain text: no Gradle, Kotlin or TOML
// parser is involved. None of these can fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mq {

// The placeholder package `dx` gives its Android project: "com.example." and the
// slug with its first character upper-cased ("notes" gives com.example.Notes).
std::string dx_default_package(std::string_view project_slug);

// Rewrites every assignment `key = <digits>` (quoted: `key = "<text>"`) of a key
// that does not follow a letter, digit or '_' as `key = value` (the value quoted
// in the quoted form, unescaped). Other mentions of the key stay as they are.
std::string set_gradle_value(std::string_view text, std::string_view key, std::string_view value,
                             bool quoted);

// The module Gradle file with the default package replaced by the Android package
// everywhere (the package must have passed validate_android_package) and its
// versionCode/versionName set, the name as a Kotlin string literal.
std::string patch_app_gradle(std::string_view gradle, std::string_view default_package,
                             std::string_view android_package, std::uint32_t version_code,
                             std::string_view version_name);

// Dioxus.toml with its version_code/version_name assignments set (none added), the
// name as a TOML basic string.
std::string patch_dioxus_toml_versions(std::string_view toml, std::uint32_t version_code,
                                       std::string_view version_name);

// A Kotlin string literal for a text, in double quotes: '\\', '"' and '$' escaped,
// tab, LF and CR as \t \n \r, the other control characters as \uXXXX.
std::string kotlin_string_literal(std::string_view text);

// Adds a release signing configuration before the `buildTypes {` block and points
// the release build type at it. Gradle reads the passwords from the environment
// variables ANDROID_KEYSTORE_PASSWORD and ANDROID_KEY_PASSWORD when it runs; no
// password is written. A text that already mentions signingConfigs, or has no
// buildTypes block, comes back unchanged; line ends come back as LF.
std::string add_release_signing(std::string_view gradle, const std::filesystem::path& keystore,
                                std::string_view key_alias);

}  // namespace mq
