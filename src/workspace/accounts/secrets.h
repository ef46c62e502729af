// Secret files that git tracks in a project folder, and taking them out of git's
// index while naming them in the project's .gitignore.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace mq {

// True for .env and .env.* (but not .env.example), for .p8/.p12/.jks/.key/.keystore
// files (extension in any case), and for a .json file whose UTF-8 text holds the
// quoted key "private_key". `tracked` is relative to `folder`; only the .json rule
// reads the file.
bool is_secret_file(const std::filesystem::path& folder, std::string_view tracked);

// The secret files among `git ls-files` of the folder, in git's order. Any failure
// (no git, not a working tree) gives an empty list.
std::vector<std::string> tracked_secret_files(const std::filesystem::path& folder);

// The .gitignore line naming exactly one tracked file: anchored at the project
// folder with "/" and with git's pattern characters escaped.
std::string gitignore_entry(std::string_view tracked);

// Appends the paths that no .gitignore line names yet under the secrets heading,
// then removes every given path from git's index (files stay on disk). Nothing is
// committed. The error is the write failure (git is then not run) or git's.
Status untrack_secrets_and_ignore(const std::filesystem::path& folder,
                                  const std::vector<std::string>& tracked);

}  // namespace mq
