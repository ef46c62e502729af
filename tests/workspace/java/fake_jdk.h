// Fake JDK folders for tests: a bin/java script that prints a version the way a JDK
// does and notes each run in a log file, and a bin/keytool beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace mq::test {

inline void make_executable(const std::filesystem::path& p) {
  std::filesystem::permissions(p, std::filesystem::perms::owner_all |
                                      std::filesystem::perms::group_read |
                                      std::filesystem::perms::group_exec);
}

// Writes <dir>/<rel>/bin/java (printing `version`) and, unless told not to,
// <dir>/<rel>/bin/keytool. Each java run appends a line to `log`.
inline std::filesystem::path write_fake_jdk(const TempDir& dir, const std::filesystem::path& rel,
                                            std::string_view version,
                                            const std::filesystem::path& log,
                                            bool with_keytool = true) {
  const auto java = dir.write(
      rel / "bin" / "java",
      fmt::format("#!/bin/sh\necho \"$0\" >> '{}'\n"
                  "echo 'openjdk version \"{}\" 2024-01-16' >&2\n"
                  "echo 'OpenJDK Runtime Environment (build x)' >&2\n",
                  log.string(), version));
  make_executable(java);
  if (with_keytool) make_executable(dir.write(rel / "bin" / "keytool", "#!/bin/sh\nexit 0\n"));
  return dir / rel;
}

inline std::size_t count_lines(const std::filesystem::path& p) {
  const std::string text = slurp(p);
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace mq::test
