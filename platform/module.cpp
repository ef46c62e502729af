#include "platform/module.h"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "src/core/environment.h"

namespace platform {
namespace {

struct Modules {
  std::mutex mutex;
  std::map<std::string, const void*, std::less<>> tables;
};

Modules& modules() {
  static Modules all;
  return all;
}

}  // namespace

mq::Result<const void*> open_module(std::string_view file, std::string_view entry) {
  Modules& all = modules();
  std::lock_guard lock(all.mutex);
  if (auto known = all.tables.find(file); known != all.tables.end()) return known->second;
  const std::optional<std::filesystem::path> exe = mq::running_executable();
  if (!exe) return mq::make_error("cannot find the program's own path");
  const std::filesystem::path path = exe->parent_path() / file;
  // Local: the libraries the module brings are reached through its table only.
  // The handle stays open for the rest of the process, as the table points into it.
  // Lazy: a function is bound when first called, as at a program's own start,
  // instead of every function of every library the module brings (the window's
  // bring about ninety) before the first can run. Libraries linked to be bound at
  // once still are, and every data reference is bound now either way.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return mq::make_error(why != nullptr ? why : "the library could not be opened");
  }
  using Entry = const void* (*)();
  auto* enter = reinterpret_cast<Entry>(dlsym(handle, std::string(entry).c_str()));
  if (enter == nullptr) {
    const char* why = dlerror();
    dlclose(handle);
    return mq::make_error(why != nullptr ? why : "the library has no entry point");
  }
  const void* table = enter();
  all.tables.emplace(std::string(file), table);
  return table;
}

const void* open_module_or_null(std::string_view file, std::string_view entry,
                                std::string* why) noexcept {
  try {
    mq::Result<const void*> opened = open_module(file, entry);
    if (opened) return *opened;
    *why = opened.error();
  } catch (const std::exception& e) {
    *why = e.what();
  }
  return nullptr;
}

void provide_module(std::string_view file, const void* table) {
  Modules& all = modules();
  std::lock_guard lock(all.mutex);
  all.tables.insert_or_assign(std::string(file), table);
}

}  // namespace platform
