// Android package-name consistency: stale copies of the package name in a Dioxus
// app's sources and ".env" (store links, data paths, a PACKAGE_NAME constant),
// their rewrite, and bringing Dioxus.toml's [android] section to the keys dx 0.7
// reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace mq {

// One package name that differs from the expected one.
struct PackageMismatch {
  std::filesystem::path file;
  std::uint32_t line = 0;  // from 1
  std::string found;
  friend bool operator==(const PackageMismatch&, const PackageMismatch&) = default;
};

// Every stale package name under "<folder>/src" (".rs" files, walk order, by line),
// then in "<folder>/.env", then the one "<folder>/Dioxus.toml" gives the Android
// build ([android] package, else the bundle identifier). Every file is read anew
// on each call; unreadable files count as empty.
std::vector<PackageMismatch> check_android_package(const std::filesystem::path& folder,
                                                   std::string_view expected);

// Rewrites the files of `mismatches` so that each found name reads `expected`
// after its prefix; returns the number of files written, or the first error. An
// `expected` that is not an Android package (validate_android_package), or a file whose path leads outside
// `project_dir`, is refused before any file is touched.
Result<std::size_t> fix_android_package(const std::filesystem::path& project_dir,
                                        std::string_view expected,
                                        const std::vector<PackageMismatch>& mismatches);

// Appends every ".rs" file below `folder`, depth first in listing order. Links to
// folders are not followed, so no folder is walked twice.
void collect_source_files(const std::filesystem::path& folder,
                          std::vector<std::filesystem::path>& files);

// The longest leading run of ASCII letters, digits, "." and "_".
std::string_view identifier_chars(std::string_view text);

// Dioxus.toml with [android]'s target_sdk/compile_sdk raised to 36, min_sdk_version
// renamed to min_sdk, target_sdk_version replaced and permission arrays removed.
std::string set_target_sdk(std::string_view toml);

}  // namespace mq
