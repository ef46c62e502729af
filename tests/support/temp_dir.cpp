/*
 * Gives tests a scratch folder, scoped environment variables and small file helpers. The two guard
 * classes make their change in the constructor and undo it in the destructor, so cleanup also
 * happens when a test returns early. Files are written and read in binary mode, so bytes come back
 * unchanged.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mq::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mqtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal here instead of throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& rel,
                                     std::string_view content) const {
  const auto p = path_ / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the variable changes, since a later setenv may invalidate getenv's pointer. An
  // unset variable leaves old_ empty, so it is unset again.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::filesystem::path> endless_file(const TempDir& dir) {
  if (::geteuid() != 0) return std::filesystem::path("/dev/zero");
  const std::filesystem::path device = dir / "zero-device";
  // The same device numbers as /dev/zero.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return std::nullopt;
  return device;
}

}  // namespace mq::test
