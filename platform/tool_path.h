// The PATH on which programs are looked up and which every child gets. A desktop
// start has a short PATH; the program works out a fuller one in the background
// (the login shell's), and installs here what yields it. Nothing sets PATH in
// this process's environment once threads run: the environment is read, the tool
// PATH is handed to children explicitly.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Waits at most `limit` for the tool PATH; nothing when it is not known by then
// (or when there is none to give).
using ToolPathProvider = std::function<std::optional<std::string>(std::chrono::milliseconds limit)>;

// How long the first tool_path() waits for the provider; later calls do not wait
// once it has failed to answer in time, but take its answer when it has one.
inline constexpr std::chrono::milliseconds kToolPathWaitLimit{5000};

// Makes `provider` the source of tool_path() from now on (nullptr: the
// environment's PATH again), dropping any value already given.
void install_tool_path_provider(ToolPathProvider provider,
                                std::chrono::milliseconds limit = kToolPathWaitLimit);

// The provider's PATH, waiting for it the first time; the environment's PATH when
// there is no provider, it has no answer in time, or on a thread that works the
// tool PATH out (see ToolPathProbeScope). Empty when there is none at all.
std::string tool_path();

// On the thread that holds one, tool_path() is the environment's PATH and never
// waits: the provider's own work (a login shell started from here) must not wait
// for its own result.
class ToolPathProbeScope {
 public:
  ToolPathProbeScope();
  ~ToolPathProbeScope();
  ToolPathProbeScope(const ToolPathProbeScope&) = delete;
  ToolPathProbeScope& operator=(const ToolPathProbeScope&) = delete;
};

}  // namespace platform
