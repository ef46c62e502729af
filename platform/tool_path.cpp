/*
 * Gives callers a tool PATH that may still be in the making, from one state behind a mutex. The
 * first call may wait for the provider up to the limit; a miss is remembered, and later calls ask
 * with no wait. An answer is cached and the provider dropped, until a new installation resets
 * both.
 */
#include "platform/tool_path.h"

#include <mutex>
#include <utility>

#include "src/core/environment.h"
#include "src/core/log.h"

namespace platform {

namespace {

struct ToolPathState {
  std::mutex mutex;  // held while the provider is asked, so callers queue behind it
  ToolPathProvider provider;
  std::chrono::milliseconds limit{kToolPathWaitLimit};
  std::optional<std::string> value;
  bool missed = false;  // the provider had no answer within the limit once
};

ToolPathState& state() {
  static ToolPathState s;
  return s;
}

// A count rather than a flag, so that nested scopes on one thread end correctly.
thread_local int probe_depth = 0;

std::string environment_path() { return mq::env_var("PATH").value_or(""); }

}  // namespace

void install_tool_path_provider(ToolPathProvider provider, std::chrono::milliseconds limit) {
  ToolPathState& s = state();
  std::lock_guard lock(s.mutex);
  s.provider = std::move(provider);
  s.limit = limit;
  s.value.reset();
  s.missed = false;
}

std::string tool_path() {
  // This must come before the lock: a probe running inside the provider, on the thread that holds
  // the mutex, would otherwise lock it a second time.
  if (probe_depth > 0) return environment_path();
  ToolPathState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.value) return *s.value;
  if (!s.provider) return environment_path();
  // With the default limit the first call waits up to 5000 ms; after one miss the wait is 0 ms, so
  // a slow shell delays callers once.
  std::optional<std::string> answer = s.provider(s.missed ? std::chrono::milliseconds::zero() : s.limit);
  if (answer) {
    s.value = std::move(answer);
    // Dropping the provider frees what it captured; from here on the cached value answers.
    s.provider = nullptr;
    return *s.value;
  }
  // Warns at the first miss only, not at each later call that still finds no answer.
  if (!s.missed) {
    s.missed = true;
    mq::log_event(mq::LogLevel::Warn, "marquelind::toolpath",
                  "the PATH for tools is not known yet; programs get the environment's PATH");
  }
  return environment_path();
}

ToolPathProbeScope::ToolPathProbeScope() { ++probe_depth; }
ToolPathProbeScope::~ToolPathProbeScope() { --probe_depth; }

}  // namespace platform
