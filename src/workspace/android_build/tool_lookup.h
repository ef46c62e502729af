// Where the Android build finds its tools, and what the project and `dx` say about
// the Dioxus version. Plain functions of the environment, the file system or a
// text; every call looks again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mq {

// What the output of `dx --version` says.
struct DxNotFound {
  friend bool operator==(const DxNotFound&, const DxNotFound&) = default;
};
struct DxOtherTool {
  std::string first_word;  // names the program that answered
  friend bool operator==(const DxOtherTool&, const DxOtherTool&) = default;
};
struct DioxusCli {
  std::string version;  // exactly as printed, e.g. 0.7.1
  friend bool operator==(const DioxusCli&, const DioxusCli&) = default;
};
using DxVersion = std::variant<DxNotFound, DxOtherTool, DioxusCli>;

// $CARGO_HOME/bin/dx (~/.cargo/bin/dx without CARGO_HOME) when that file exists,
// else the bare name "dx" for a PATH lookup.
std::filesystem::path find_dx();

// $ANDROID_HOME, else $ANDROID_SDK_ROOT (empty values passed over), else
// ~/Android/Sdk. Not checked for existence.
std::filesystem::path find_android_sdk();

// The version of the package named exactly "dioxus" in a Cargo.lock text, when its
// name line is directly followed by its version line.
std::optional<std::string> dioxus_version_in_lock(std::string_view lock_text);

// Reads the words of `dx --version` output (none: the program could not be run).
DxVersion parse_dx_version(const std::optional<std::string>& output);

}  // namespace mq
