// The HTTP function the application hands the kit: the program's HTTP client, a fresh one for
// every request, run on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop-kit/src/app.h"
#include "ui/task.h"

namespace mq {

// Performs the request and waits for it: the status and the decoded body for
// every completed exchange (4xx and 5xx too), nothing for any failure (a URL or
// header that cannot be used, no connection, TLS, the timeout, a broken body).
// Only https is spoken, and plain http to this machine (127.0.0.1, ::1, localhost).
std::optional<kit::KitResponse> perform_kit_request(const kit::KitRequest& request);

// The kit's `http` member: perform_kit_request on the blocking pool.
ui::Task<std::optional<kit::KitResponse>> http_request_for_kit(kit::KitRequest request);

}  // namespace mq
