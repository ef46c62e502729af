// The ping that carries a batch of events to the maker's server: its endpoint,
// its JSON payload and the URL that carries the payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop-kit/src/event_queue.h"

namespace kit {

// The ping endpoint: ORTAVELA_PING_URL when set (tests point it at a loopback
// server), else "/ping" on the maker's web server.
std::string ping_endpoint();
// The compact JSON payload of one batch, keys in byte order.
std::string ping_payload(const EventBatch& batch, std::string_view app_id, std::uint64_t sent_at);
// The endpoint, "?" or "&", "b=" and the encoded payload.
std::string ping_url(std::string_view endpoint, std::string_view payload);

}  // namespace kit
