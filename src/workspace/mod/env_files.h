// The project's KEY=value files: one ".env" read into a map, several merged over
// the ambient ".env" of the process, and the merged map of one project.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq {

// Keys to values; a line with nothing after "=" keeps its key with an empty value.
using EnvMap = std::map<std::string, std::string>;

// One file's pairs; a missing, unreadable or non-UTF-8 file gives the empty map.
// No escapes, no expansion, no inline comments: only the outer quotes go. Read once
// per file while a ProjectReadsOnce is alive on this thread (project_reads.h).
EnvMap parse_env_file(const std::filesystem::path& path);

// The folders searched for the ambient ".env", in order: the current directory,
// then the executable's folder and each of its ancestors up to the root.
std::vector<std::filesystem::path> ambient_env_folders();

// Replaces the ambient search folders of this process while alive, so that tests
// never pick up a stray ".env" of the machine. An empty list searches nothing.
class ScopedAmbientEnvFolders {
 public:
  explicit ScopedAmbientEnvFolders(std::vector<std::filesystem::path> folders = {});
  ~ScopedAmbientEnvFolders();
  ScopedAmbientEnvFolders(const ScopedAmbientEnvFolders&) = delete;
  ScopedAmbientEnvFolders& operator=(const ScopedAmbientEnvFolders&) = delete;

 private:
  bool had_previous_ = false;
  std::vector<std::filesystem::path> previous_;
};

// While alive, the ambient ".env" of this process is searched for once on this
// thread and that answer given after (one MCP tool call asks several times).
class AmbientEnvSearchOnce {
 public:
  AmbientEnvSearchOnce();
  ~AmbientEnvSearchOnce();
  AmbientEnvSearchOnce(const AmbientEnvSearchOnce&) = delete;
  AmbientEnvSearchOnce& operator=(const AmbientEnvSearchOnce&) = delete;

  // True when the scope alive on this thread has already searched.
  static bool holds_answer();

 private:
  friend std::optional<std::filesystem::path> ambient_env_file();
  AmbientEnvSearchOnce* outer_;
  std::optional<std::optional<std::filesystem::path>> found_;
};

// The ambient ".env" (the first of `ambient_folders` holding an entry of that name),
// then each file in order, later files replacing the values of earlier ones.
EnvMap load_env_files(const std::vector<std::filesystem::path>& files,
                      const std::vector<std::filesystem::path>& ambient_folders);
// The same with the process's own ambient folders.
EnvMap load_env_files(const std::vector<std::filesystem::path>& files);

// The project's ".env", overridden by its "fastlane/.env", over the ambient file.
// Merged once per folder while a ProjectReadsOnce is alive on this thread.
EnvMap project_env(const std::filesystem::path& project_folder);

// The ambient ".env" of this process (the first of its folders holding an entry
// of that name), or nothing.
std::optional<std::filesystem::path> ambient_env_file();

// The file that supplies `key` to project_env (the one whose line wins): the
// project's "fastlane/.env" or ".env", or the ambient ".env"; nothing when none
// of them holds the key.
std::optional<std::filesystem::path> project_env_source(const std::filesystem::path& project_folder,
                                                        std::string_view key);

}  // namespace mq
