// The kit's two request functions. The kit has no HTTP client of its own: the
// requests go through the application's function in its KitApp record.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop-kit/src/app.h"
#include "ui/task.h"

namespace kit {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The User-Agent of a kit request: "<id>/<version> (<purpose>)".
std::string kit_user_agent(const KitApp& app, std::string_view purpose);

// Makes the request through the process-wide record's function; nothing, and no
// request at all, before init_kit. No status check, no retry.
ui::Task<std::optional<KitResponse>> kit_request(Method method, std::string url, std::string purpose,
                                                 Headers headers, std::optional<std::string> body,
                                                 std::chrono::milliseconds timeout);

// A GET whose body counts only with a 2xx status.
ui::Task<std::optional<std::string>> kit_get(std::string url, std::string purpose,
                                             std::chrono::milliseconds timeout);

// The same two through a given record (null: not initialised), for tests.
ui::Task<std::optional<KitResponse>> kit_request_with(const KitApp* app, Method method, std::string url,
                                                      std::string purpose, Headers headers,
                                                      std::optional<std::string> body,
                                                      std::chrono::milliseconds timeout);
ui::Task<std::optional<std::string>> kit_get_with(const KitApp* app, std::string url, std::string purpose,
                                                  std::chrono::milliseconds timeout);

}  // namespace kit
