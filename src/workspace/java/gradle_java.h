// Which Java a project's Gradle can run on: the table of limits, the Gradle version
// read from the wrapper that dx generates, the pick among the found JDKs, why a JDK
// does not suit, and the Java failures recognised in a build's log.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/workspace/java/java_discovery.h"

namespace mq {

// Android builds need at least this Java.
inline constexpr std::uint32_t kMinimumAndroidJava = 17;

struct GradleJavaLimit {
  std::uint32_t gradle_major;
  std::uint32_t gradle_minor;
  std::uint32_t highest_java;
};

// From each Gradle release on, the highest Java it runs on.
inline constexpr std::array<GradleJavaLimit, 10> gradle_java_table = {{
    {7, 3, 17}, {7, 5, 18}, {7, 6, 19}, {8, 3, 20}, {8, 5, 21},
    {8, 8, 22}, {8, 10, 23}, {8, 14, 24}, {9, 1, 25}, {9, 3, 26},
}};

// The highest Java for a Gradle version; 16 below Gradle 7.3.
std::uint32_t highest_java_for(std::uint32_t gradle_major, std::uint32_t gradle_minor);

struct GradleVersion {
  std::uint32_t major = 8;
  std::uint32_t minor = 10;
  bool known = false;  // read from the project's wrapper (else the default 8.10)
  friend bool operator==(const GradleVersion&, const GradleVersion&) = default;
};

// (major, minor) of the distribution named by a gradle-wrapper.properties text.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gradle_version_from_wrapper(
    std::string_view text);

// The Gradle of the project's generated Android build under target/dx.
GradleVersion gradle_version_of_project(const std::filesystem::path& project);

// The generated Android project folder that holds the Gradle wrapper script.
std::optional<std::filesystem::path> find_gradlew(const std::filesystem::path& project);

// The preferred suitable JDK (Java 21, then 17, then Android Studio's, then the
// newest; the later of equals), or nothing.
std::optional<JavaInstall> pick_compatible_java(const std::vector<JavaInstall>& installs,
                                                std::uint32_t gradle_major,
                                                std::uint32_t gradle_minor);

// What a failed build's log says about Java.
struct JavaBuildError {
  enum class Kind { TooNew, TooOld, Missing };
  Kind kind = Kind::Missing;
  std::uint32_t major = 0;  // the Java major of TooNew and TooOld
  friend bool operator==(const JavaBuildError&, const JavaBuildError&) = default;
};

// `pick_compatible_java` among the JDKs that avoid the given failure.
std::optional<JavaInstall> pick_java_avoiding(const std::vector<JavaInstall>& installs,
                                              std::uint32_t gradle_major,
                                              std::uint32_t gradle_minor,
                                              const JavaBuildError& error);

// Why the JDK does not suit the Gradle version; nothing when it does.
std::optional<std::string> java_fit_note(const JavaInstall& install, std::uint32_t gradle_major,
                                         std::uint32_t gradle_minor);

// The first Java failure that a line of the log reports, or nothing.
std::optional<JavaBuildError> classify_java_build_error(const std::vector<std::string>& lines);

// The message shown for that failure.
std::string java_build_error_message(const JavaBuildError& error, std::uint32_t gradle_major,
                                     std::uint32_t gradle_minor);

}  // namespace mq
