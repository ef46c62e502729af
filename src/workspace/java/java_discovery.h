// Finding the JDKs installed on this computer, telling their versions, keeping the
// result for the whole process, and holding the user's own choice of a JDK.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq {

// Where a JDK was found.
inline constexpr std::string_view kJavaFromJavaHome = "JAVA_HOME";
inline constexpr std::string_view kJavaFromSdkman = "SDKMAN";
inline constexpr std::string_view kJavaFromAsdf = "asdf";
inline constexpr std::string_view kJavaFromAndroidStudio = "Android Studio";
inline constexpr std::string_view kJavaFromInstalled = "Installed";
inline constexpr std::string_view kJavaFromChosen = "Chosen";

// One JDK that was found.
struct JavaInstall {
  std::filesystem::path home;   // canonical when the system could make it so
  std::string version;          // as `java -version` quotes it: "17.0.10", "1.8.0_392"
  std::string_view source;      // one of the kJavaFrom… labels (static text)
  std::uint32_t major = 0;      // the feature release: 17, or 8 for 1.8.0_392
  friend bool operator==(const JavaInstall&, const JavaInstall&) = default;
};

struct JavaVersion {
  std::string version;
  std::uint32_t major = 0;
  friend bool operator==(const JavaVersion&, const JavaVersion&) = default;
};

// The version of a `java -version` output, or nothing.
std::optional<JavaVersion> parse_java_version(std::string_view output);

// The JDK in `folder` (bin/java and bin/keytool both regular files, and a version
// that `java -version` tells), carrying `source`. A folder that is empty or not
// absolute is never probed, so no `bin/java` of the current folder is ever run.
std::optional<JavaInstall> probe_java_home(const std::filesystem::path& folder,
                                           std::string_view source);

// The places a scan looks at. The default is this computer's.
struct JavaSearchPlaces {
  std::optional<std::string> java_home;                // the JAVA_HOME value, even empty
  std::optional<std::filesystem::path> home;           // the user's home folder
  std::vector<std::filesystem::path> android_studio;   // Android Studio's own runtimes
  std::vector<std::filesystem::path> installed_roots;  // folders of installed JDKs
};

// JAVA_HOME, the home folder, ~/android-studio/jbr and /opt/android-studio/jbr,
// /usr/lib/jvm.
JavaSearchPlaces default_java_search_places();

// One uncached scan of the given places: probed in order, one entry per JDK (the
// first source that names it), newest major first, then by source.
std::vector<JavaInstall> scan_java_places(const JavaSearchPlaces& places);

// The JDKs of this computer: a copy of the cached list, or a scan of the default
// places whose result is cached for the rest of the process.
std::vector<JavaInstall> scan_java_installs();

// Empties the cache so that the next `scan_java_installs` searches again.
void forget_java_scan();

// Stores the user's choice (trimmed); an empty text means the automatic choice.
void set_chosen_java_home(std::string_view folder);

// The JDK of the user's choice: the scanned entry of that folder, else a probe of it
// labelled "Chosen"; nothing when the choice is automatic or holds no usable JDK.
std::optional<JavaInstall> chosen_java();

}  // namespace mq
