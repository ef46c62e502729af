/*
 * Finds JDKs by gathering candidate folders, running each one's java to learn its version, and
 * merging folders that lead to the same home. scan_java_installs keeps the sorted result in a
 * process-wide cache until forget_java_scan empties it. The user's choice is a second piece of
 * shared state, and chosen_java looks it up in the scan before probing the folder itself. Each of
 * the two has its own mutex, and neither is held while a java process runs.
 */
#include "src/workspace/java/java_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace {

// A folder that may or may not hold a JDK; probe_java_home decides.
struct Candidate {
  fs::path folder;
  std::string_view source;
};

// The scan cache and the user's choice are independent and never locked together.
std::shared_mutex g_scan_mutex;
// No value means that no scan has been stored; an empty list is a valid result and is not searched
// for again.
std::optional<std::vector<JavaInstall>> g_scan_cache;

std::shared_mutex g_choice_mutex;
// No value stands for the automatic choice.
std::optional<std::string> g_chosen_home;

bool is_regular_file_followed(const fs::path& p) {
  // stat follows links, so a bin/java that links to a regular file passes, while a folder or a
  // dangling link does not.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every entry of a folder, files included, in the order the system lists them; an
// unreadable folder gives none and an unreadable entry is skipped.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

// Splits at the first '.', '-', '_' or '+'.
std::pair<std::string_view, std::optional<std::string_view>> split_version_part(
    std::string_view text) {
  // "1.8.0_392" gives "1" and "8.0_392", without the separator; "21" gives no second part.
  const auto at = text.find_first_of(".-_+");
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

// The order matters: scan_java_places keeps the first source of a JDK, so one that JAVA_HOME names
// is labelled "JAVA_HOME" even if it also lies under /usr/lib/jvm.
std::vector<Candidate> java_candidates(const JavaSearchPlaces& places) {
  std::vector<Candidate> out;
  if (places.java_home) out.push_back({fs::path(*places.java_home), kJavaFromJavaHome});
  if (places.home) {
    for (auto& e : folder_entries(*places.home / ".sdkman" / "candidates" / "java")) {
      out.push_back({std::move(e), kJavaFromSdkman});
    }
    for (auto& e : folder_entries(*places.home / ".asdf" / "installs" / "java")) {
      out.push_back({std::move(e), kJavaFromAsdf});
    }
  }
  for (const auto& studio : places.android_studio) {
    out.push_back({studio, kJavaFromAndroidStudio});
  }
  for (const auto& root : places.installed_roots) {
    for (auto& e : folder_entries(root)) out.push_back({std::move(e), kJavaFromInstalled});
  }
  return out;
}

}  // namespace

std::optional<JavaVersion> parse_java_version(std::string_view output) {
  for (std::string_view line : split_lines(output)) {
    // Skips lines that the JVM may print ahead of the version line. The first line that matches
    // decides, even when its version then can't be parsed.
    if (line.find("version \"") == std::string_view::npos) continue;
    const auto open = line.find('"');
    std::string_view rest = line.substr(open + 1);
    const auto close = rest.find('"');
    const std::string_view version = close == std::string_view::npos ? rest : rest.substr(0, close);

    const auto [first, after] = split_version_part(version);
    const auto number = parse_u32(first);
    if (!number) return std::nullopt;
    std::uint32_t major = *number;
    // Releases up to Java 8 call themselves 1.x, so the major is the second part: "1.8.0_392"
    // gives 8.
    if (major == 1) {
      if (!after) return std::nullopt;
      const auto second = parse_u32(split_version_part(*after).first);
      if (!second) return std::nullopt;
      major = *second;
    }
    return JavaVersion{std::string(version), major};
  }
  return std::nullopt;
}

std::optional<JavaInstall> probe_java_home(const fs::path& folder, std::string_view source) {
  if (folder.empty() || !folder.is_absolute()) return std::nullopt;
  const fs::path java = folder / "bin" / "java";
  // Both files are checked before anything is started, so stray files and folders among the
  // candidates cost no process.
  if (!is_regular_file_followed(java) || !is_regular_file_followed(folder / "bin" / "keytool")) {
    return std::nullopt;
  }
  auto run = platform::run_process({{java.string(), "-version"}});
  if (!run.ok()) return std::nullopt;
  // java -version writes to standard error, so that comes first; standard output is searched after
  // it. The exit code is not looked at, only whether a version can be read.
  const auto version = parse_java_version(utf8_lossy(run->err) + utf8_lossy(run->out));
  if (!version) return std::nullopt;

  std::error_code ec;
  // Resolving links lets a version alias and the folder it points to compare as one JDK in
  // scan_java_places. If that fails, the folder is kept as given.
  fs::path home = fs::canonical(folder, ec);
  if (ec) home = folder;
  return JavaInstall{std::move(home), version->version, source, version->major};
}

JavaSearchPlaces default_java_search_places() {
  JavaSearchPlaces places;
  places.java_home = env_text("JAVA_HOME");
  places.home = platform::home_dir();
  if (places.home) places.android_studio.push_back(*places.home / "android-studio" / "jbr");
  places.android_studio.emplace_back("/opt/android-studio/jbr");
  places.installed_roots.emplace_back("/usr/lib/jvm");
  return places;
}

std::vector<JavaInstall> scan_java_places(const JavaSearchPlaces& places) {
  std::vector<JavaInstall> found;
  for (const auto& candidate : java_candidates(places)) {
    auto install = probe_java_home(candidate.folder, candidate.source);
    if (!install) continue;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const JavaInstall& j) {
      return path_equal(j.home, install->home);
    });
    if (!seen) found.push_back(std::move(*install));
  }
  // Sources compare by bytes, so capitals precede "asdf". Being stable, the sort leaves JDKs of
  // equal major and source in the order they were probed.
  std::stable_sort(found.begin(), found.end(), [](const JavaInstall& a, const JavaInstall& b) {
    if (a.major != b.major) return a.major > b.major;
    return a.source < b.source;
  });
  return found;
}

std::vector<JavaInstall> scan_java_installs() {
  {
    // The shared lock ends with this block, as the scan below is slow and a shared lock can't be
    // upgraded to a unique one. Two threads that both find the cache empty will both scan, and the
    // later one's list stays.
    std::shared_lock lock(g_scan_mutex);
    if (g_scan_cache) return *g_scan_cache;
  }
  auto found = scan_java_places(default_java_search_places());
  std::unique_lock lock(g_scan_mutex);
  g_scan_cache = found;
  return found;
}

void forget_java_scan() {
  std::unique_lock lock(g_scan_mutex);
  g_scan_cache.reset();
}

void set_chosen_java_home(std::string_view folder) {
  const std::string_view trimmed = trim(folder);
  std::unique_lock lock(g_choice_mutex);
  if (trimmed.empty()) {
    g_chosen_home.reset();
  } else {
    g_chosen_home = std::string(trimmed);
  }
}

std::optional<JavaInstall> chosen_java() {
  std::optional<std::string> chosen;
  {
    // The choice is copied out so that this lock is released before scan_java_installs takes the
    // other mutex.
    std::shared_lock lock(g_choice_mutex);
    chosen = g_chosen_home;
  }
  if (!chosen) return std::nullopt;
  const fs::path folder(*chosen);
  for (const auto& install : scan_java_installs()) {
    if (path_equal(install.home, folder)) return install;
  }
  // This probe is not cached, so a chosen folder outside the scanned list starts its java on every
  // call.
  return probe_java_home(folder, kJavaFromChosen);
}

}  // namespace mq
