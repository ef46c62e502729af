// Which JDK is actually used: for an Android build (the user's choice, the build's
// JAVA_HOME, the pick for the project's Gradle, with notes on those passed over),
// and for keytool and jarsigner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/workspace/java/java_discovery.h"

namespace mq {

struct JavaReport {
  std::optional<JavaInstall> install;  // the JDK to use
  std::vector<std::string> notes;      // why the chosen / JAVA_HOME Java was passed over
  friend bool operator==(const JavaReport&, const JavaReport&) = default;
};

// The decision over given inputs.
JavaReport java_report_lines(const std::optional<JavaInstall>& chosen,
                             const std::optional<JavaInstall>& java_home,
                             const std::vector<JavaInstall>& installs,
                             std::uint32_t gradle_major, std::uint32_t gradle_minor);

// The decision for a project, with its Gradle version, the given JAVA_HOME text
// (absent or empty: none), the user's choice and the scanned JDKs. Blocks.
JavaReport java_report(const std::filesystem::path& project,
                       const std::optional<std::string>& java_home);

// The build job's blocking work: the report for the project folder and the
// JAVA_HOME that the build's environment would carry. Takes owned copies so that
// it can run on another thread.
JavaReport java_report_task(std::filesystem::path project, std::optional<std::string> java_home);

// The program to run for a JDK tool ("keytool", "jarsigner"): the tool in the bin
// folder of the chosen JDK, else of the pick for Gradle 8.10, else of the newest
// JDK; the bare name (looked up on PATH) when no JDK is known.
std::filesystem::path java_tool_path(std::string_view tool);

// The same rule over given inputs: the chosen JDK, else the pick for Gradle 8.10
// among `installs`, else their first.
std::filesystem::path java_tool_path_from(const std::optional<JavaInstall>& chosen,
                                          const std::vector<JavaInstall>& installs,
                                          std::string_view tool);

}  // namespace mq
