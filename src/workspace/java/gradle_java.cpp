/*
 * Matches JDKs with the Gradle version of a project. The version comes from the wrapper file under
 * target/dx, or is the default, and highest_java_for turns it into the upper Java limit that the
 * pick, the fit note and the failure message share. After a failed build,
 * classify_java_build_error reduces the log to a JavaBuildError, which pick_java_avoiding uses to
 * narrow the installs before the normal pick. Nothing is cached, so the project folder is read
 * again on each call.
 */
#include "src/workspace/java/gradle_java.h"

#include <fmt/format.h>

#include <tuple>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace {

// The generated Android project of each dx build folder, in listing order.
std::vector<fs::path> generated_android_projects(const fs::path& project) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing target/dx sets ec and gives an empty list, which is the normal case before the first
  // Android build.
  fs::directory_iterator it(project / "target" / "dx", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The path is composed without checking that it exists; callers find out when they look for a
    // file inside it.
    out.push_back(it->path() / "release" / "android" / "app");
  }
  return out;
}

// The ASCII digits right after the first `marker` in the line (white space skipped).
std::optional<std::uint32_t> number_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_start(line.substr(at + marker.size()));
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  // A marker without digits behind it counts as no match, not as version 0.
  if (n == 0) return std::nullopt;
  return parse_u32(rest.substr(0, n));
}

bool contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// In the result, major depends on the kind: for TooNew it is the Java that failed, for TooOld the
// lowest Java that would do.
std::optional<JavaBuildError> classify_line(std::string_view line) {
  using Kind = JavaBuildError::Kind;
  if (auto n = number_after(line, "Unsupported class file major version")) {
    // Class file versions run 44 ahead of the Java release, so 65 means Java 21. Numbers below 44
    // become 0, as the unsigned subtraction would otherwise wrap around.
    return JavaBuildError{Kind::TooNew, *n < 44 ? 0 : *n - 44};
  }
  // The digits end at the first dot, so "incompatible Java 21.0.1" gives 21.
  if (auto n = number_after(line, "configured to use incompatible Java")) {
    return JavaBuildError{Kind::TooNew, *n};
  }
  if (auto n = number_after(line, "Unsupported Java. Your build is currently configured to use Java")) {
    return JavaBuildError{Kind::TooNew, *n};
  }
  // Such a message names two versions. In "requires Java 17 to run. You are currently using Java
  // 11" the 17 is taken, since TooOld carries the needed version.
  if (contains(line, "You are currently using Java")) {
    if (auto n = number_after(line, "requires Java")) return JavaBuildError{Kind::TooOld, *n};
  }
  if (auto n = number_after(line, "requires at least JVM runtime version")) {
    return JavaBuildError{Kind::TooOld, *n};
  }
  if (auto n = number_after(line, "Gradle requires JVM")) return JavaBuildError{Kind::TooOld, *n};
  if (contains(line, "Unable to locate a Java Runtime") ||
      contains(line, "JAVA_HOME is not set and no 'java' command") ||
      contains(line, "JAVA_HOME is set to an invalid directory")) {
    return JavaBuildError{Kind::Missing, 0};
  }
  return std::nullopt;
}

}  // namespace

// Relies on the table being in ascending order: each row not above the given version overwrites
// the last, so the closest one stays. The pairs compare as numbers, which puts 8.10 after 8.8.
// Gradle 8.7 stops at the 8.5 row and gives 21; 9.0 stops at 8.14 and gives 24.
std::uint32_t highest_java_for(std::uint32_t gradle_major, std::uint32_t gradle_minor) {
  std::uint32_t highest = 16;
  for (const auto& row : gradle_java_table) {
    if (std::tie(row.gradle_major, row.gradle_minor) <= std::tie(gradle_major, gradle_minor)) {
      highest = row.highest_java;
    }
  }
  return highest;
}

// The first distributionUrl line decides: if its version can't be read, the result is nothing and
// later lines are not tried. "gradle-8.10.2-bin.zip" becomes "8.10.2", then major 8 and minor 10,
// the patch number being dropped.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gradle_version_from_wrapper(
    std::string_view text) {
  constexpr std::string_view kKey = "distributionUrl=";
  for (std::string_view raw : split_lines(text)) {
    const std::string_view line = trim(raw);
    if (!starts_with(line, kKey)) continue;
    std::string_view name = line.substr(kKey.size());
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
      name = name.substr(slash + 1);
    }
    if (!starts_with(name, "gradle-")) return std::nullopt;
    std::string_view version = name.substr(7);
    // Without a '-' find gives npos and the whole text is kept; "8.10.zip" still yields 8 and 10,
    // because the minor is cut at the next dot.
    version = version.substr(0, version.find('-'));
    const auto dot = version.find('.');
    const std::string_view major_text = version.substr(0, dot);
    // Stays "0" for a version without a dot, so "gradle-9-bin.zip" reads as 9.0.
    std::string_view minor_text = "0";
    if (dot != std::string_view::npos) {
      minor_text = version.substr(dot + 1);
      minor_text = minor_text.substr(0, minor_text.find('.'));
    }
    const auto major = parse_u32(major_text);
    const auto minor = parse_u32(minor_text);
    if (!major || !minor) return std::nullopt;
    return std::pair{*major, *minor};
  }
  return std::nullopt;
}

GradleVersion gradle_version_of_project(const fs::path& project) {
  for (const auto& app : generated_android_projects(project)) {
    const auto text = read_utf8_file(app / "gradle" / "wrapper" / "gradle-wrapper.properties");
    if (!text) continue;
    // A wrapper that can't be read or parsed doesn't end the search; the next build folder may
    // hold a usable one. If none does, the default is returned with known false.
    if (const auto version = gradle_version_from_wrapper(*text)) {
      return GradleVersion{version->first, version->second, true};
    }
  }
  return GradleVersion{};
}

std::optional<fs::path> find_gradlew(const fs::path& project) {
  for (const auto& app : generated_android_projects(project)) {
    std::error_code ec;
    // symlink_status does not follow links, so a gradlew that is a link counts even when its
    // target is gone.
    if (fs::exists(fs::symlink_status(app / "gradlew", ec))) return app;
  }
  return std::nullopt;
}

std::optional<JavaInstall> pick_compatible_java(const std::vector<JavaInstall>& installs,
                                                std::uint32_t gradle_major,
                                                std::uint32_t gradle_minor) {
  const std::uint32_t highest = highest_java_for(gradle_major, gradle_minor);
  // Keys compare left to right. Under Gradle 8.10 (limit 23), an installed 21 has {3, false, 21}
  // and beats Android Studio's 23 with {1, true, 23}; the source matters only between equal
  // preferences.
  auto key = [](const JavaInstall& j) {
    const int preference = j.major == 21 ? 3 : j.major == 17 ? 2 : 1;
    return std::tuple{preference, j.source == kJavaFromAndroidStudio, j.major};
  };
  const JavaInstall* best = nullptr;
  for (const auto& install : installs) {
    // Below Gradle 7.3 the limit is 16, under the minimum of 17, so no JDK passes and the result
    // is nothing.
    if (install.major < kMinimumAndroidJava || install.major > highest) continue;
    // ">=" so that of equal keys the later one wins.
    if (best == nullptr || key(install) >= key(*best)) best = &install;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<JavaInstall> pick_java_avoiding(const std::vector<JavaInstall>& installs,
                                              std::uint32_t gradle_major,
                                              std::uint32_t gradle_minor,
                                              const JavaBuildError& error) {
  std::vector<JavaInstall> allowed;
  for (const auto& install : installs) {
    // Inside this switch, continue skips the install while break leaves only the switch and keeps
    // it.
    switch (error.kind) {
      case JavaBuildError::Kind::TooNew:
        // Drops just the major that failed; newer ones are left to the table limit in
        // pick_compatible_java.
        if (install.major == error.major) continue;
        break;
      case JavaBuildError::Kind::TooOld:
        if (install.major < error.major) continue;
        break;
      case JavaBuildError::Kind::Missing:
        break;
    }
    allowed.push_back(install);
  }
  return pick_compatible_java(allowed, gradle_major, gradle_minor);
}

// Tests the same two bounds as pick_compatible_java, so a JDK picked there gets no note here. The
// two have to change together.
std::optional<std::string> java_fit_note(const JavaInstall& install, std::uint32_t gradle_major,
                                         std::uint32_t gradle_minor) {
  if (install.major < kMinimumAndroidJava) {
    return fmt::format("Java {} is too old — Android builds need {} or newer", install.major,
                       kMinimumAndroidJava);
  }
  const std::uint32_t highest = highest_java_for(gradle_major, gradle_minor);
  if (install.major > highest) {
    return fmt::format("Java {} is too new for Gradle {}.{} (up to Java {})", install.major,
                       gradle_major, gradle_minor, highest);
  }
  return std::nullopt;
}

std::optional<JavaBuildError> classify_java_build_error(const std::vector<std::string>& lines) {
  // Log order decides between several failures, not the order of the patterns in classify_line.
  for (const auto& line : lines) {
    if (auto error = classify_line(line)) return error;
  }
  return std::nullopt;
}

std::string java_build_error_message(const JavaBuildError& error, std::uint32_t gradle_major,
                                     std::uint32_t gradle_minor) {
  switch (error.kind) {
    case JavaBuildError::Kind::Missing:
      return "The build failed because it couldn't find Java.";
    case JavaBuildError::Kind::TooOld:
      return fmt::format("The build failed because it needs Java {} or newer.", error.major);
    case JavaBuildError::Kind::TooNew:
      break;
  }
  const std::uint32_t highest = highest_java_for(gradle_major, gradle_minor);
  // The limit is quoted only when it explains the failure. Java 24 on Gradle 8.10 is above 23 and
  // gets this text; Java 21 would contradict "up to 23" and gets the plain sentence below.
  if (error.major > highest) {
    return fmt::format(
        "The build failed because Java {} is too new for Gradle {}.{} (it runs on Java up to {}).",
        error.major, gradle_major, gradle_minor, highest);
  }
  return fmt::format("The build failed because Gradle can't run on Java {}.", error.major);
}

}  // namespace mq
