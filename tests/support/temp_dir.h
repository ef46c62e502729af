// Test fixtures: a temporary folder removed after the test, and environment
// variables set for the length of a scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mq::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable; restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A file that reads as endless zero bytes, made so that a faulty write through a
// link to it cannot harm the machine: for root, who could replace /dev/zero
// itself, a zero device of the test's own made inside `dir`; for anyone else
// /dev/zero, which only root may replace. Nothing when root cannot make a device.
std::optional<std::filesystem::path> endless_file(const TempDir& dir);

// Reads a whole file, empty when missing.
std::string slurp(const std::filesystem::path& path);

}  // namespace mq::test
