/*
 * Keeps one process-wide reader behind a mutex and answers theme questions through it. Both
 * questions go through read_light_preference; system_prefers_light adds the catch that turns a
 * failed read into light.
 */
#include "platform/theme.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex reader_lock;

LightThemeReader& installed_reader() {
  static LightThemeReader reader;
  return reader;
}

}  // namespace

void set_light_theme_reader(LightThemeReader reader) {
  std::lock_guard lock(reader_lock);
  installed_reader() = std::move(reader);
}

bool read_light_preference() {
  LightThemeReader reader;
  {
    // The reader is copied under the lock and called after it is released, so a slow bus call does
    // not hold up set_light_theme_reader, and a reader that installs another does not deadlock.
    std::lock_guard lock(reader_lock);
    reader = installed_reader();
  }
  return reader ? reader() : true;
}

bool system_prefers_light() {
  try {
    return read_light_preference();
  } catch (...) {
    return true;
  }
}

}  // namespace platform
