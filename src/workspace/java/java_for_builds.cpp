/*
 * Decides which JDK an Android build or a JDK tool runs with. java_report gathers the project's
 * Gradle version, the JAVA_HOME Java, the user's choice and the scanned installs, then hands them
 * to java_report_lines, which decides from its arguments alone. The tool path is split the same
 * way: java_tool_path looks things up and java_tool_path_from decides. Unlike the build, the tool
 * path takes the user's choice without testing its fit and does not consider JAVA_HOME.
 */
#include "src/workspace/java/java_for_builds.h"

#include <fmt/format.h>

#include <utility>

#include "src/workspace/java/gradle_java.h"

namespace mq {

namespace {

constexpr std::string_view kChosenLabel = "The Java picked in Marquelind:";
constexpr std::string_view kJavaHomeLabel = "JAVA_HOME:";

// The default Gradle of a project that has not been built for Android yet.
constexpr GradleVersion kDefaultGradle{};

}  // namespace

JavaReport java_report_lines(const std::optional<JavaInstall>& chosen,
                             const std::optional<JavaInstall>& java_home,
                             const std::vector<JavaInstall>& installs,
                             std::uint32_t gradle_major, std::uint32_t gradle_minor) {
  auto fit_note = [&](const JavaInstall& j) { return java_fit_note(j, gradle_major, gradle_minor); };

  std::optional<std::string> chosen_note;
  if (chosen) {
    chosen_note = fit_note(*chosen);
    // No fit note means that the chosen Java suits this Gradle, so the decision ends here, before
    // JAVA_HOME is examined and without notes.
    if (!chosen_note) return JavaReport{chosen, {}};
  }

  std::optional<std::string> java_home_note;
  if (java_home) java_home_note = fit_note(*java_home);

  JavaReport report;
  // Whether the Java used suits (the JAVA_HOME Java or the pick), as opposed to the
  // newest install taken although it does not, or none at all.
  bool used_suits = true;
  // JAVA_HOME goes before the scanned installs, but only if it drew no note itself. When the
  // chosen Java and JAVA_HOME both drew notes and the pick is Java 17, the report holds Java 17
  // and two notes, the chosen one's first.
  if (java_home && !java_home_note) {
    report.install = java_home;
  } else if (auto pick = pick_compatible_java(installs, gradle_major, gradle_minor)) {
    report.install = std::move(pick);
  } else {
    used_suits = false;
    if (!installs.empty()) report.install = installs.front();
  }

  auto note = [&](std::string_view label, const std::string& fit) {
    // used_suits guarantees that report.install holds a value; the other wording must not read it,
    // because without installs it is empty.
    if (used_suits) {
      return fmt::format("{} {}; building with Java {} ({}) instead", label, fit,
                         report.install->version, report.install->source);
    }
    return fmt::format("{} {}, and no installed Java fits — install one in the Java card", label,
                       fit);
  };
  if (chosen_note) report.notes.push_back(note(kChosenLabel, *chosen_note));
  if (java_home_note) report.notes.push_back(note(kJavaHomeLabel, *java_home_note));
  return report;
}

JavaReport java_report(const std::filesystem::path& project,
                       const std::optional<std::string>& java_home) {
  const GradleVersion gradle = gradle_version_of_project(project);
  std::optional<JavaInstall> home_java;
  if (java_home && !java_home->empty()) home_java = probe_java_home(*java_home, kJavaFromJavaHome);
  const auto chosen = chosen_java();
  const auto installs = scan_java_installs();
  return java_report_lines(chosen, home_java, installs, gradle.major, gradle.minor);
}

JavaReport java_report_task(std::filesystem::path project, std::optional<std::string> java_home) {
  return java_report(project, java_home);
}

std::filesystem::path java_tool_path_from(const std::optional<JavaInstall>& chosen,
                                          const std::vector<JavaInstall>& installs,
                                          std::string_view tool) {
  std::optional<JavaInstall> jdk = chosen;
  if (!jdk) jdk = pick_compatible_java(installs, kDefaultGradle.major, kDefaultGradle.minor);
  if (!jdk && !installs.empty()) jdk = installs.front();
  if (!jdk) return std::filesystem::path(std::string(tool));
  return jdk->home / "bin" / std::string(tool);
}

std::filesystem::path java_tool_path(std::string_view tool) {
  auto chosen = chosen_java();
  // A chosen JDK settles the path by itself, so the scan is skipped and an empty list is passed.
  return java_tool_path_from(chosen, chosen ? std::vector<JavaInstall>{} : scan_java_installs(),
                             tool);
}

}  // namespace mq
