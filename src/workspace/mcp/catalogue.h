// The nine project tools as tools/list describes them to an assistant.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// One store-text field and its length limit in characters (Unicode scalar values).
struct StoreTextLimit {
  std::string_view field;
  std::size_t limit;
};

inline constexpr std::array<StoreTextLimit, 5> kStoreTextLimits{{
    {"description", 4000},
    {"whats_new", 4000},
    {"keywords", 100},
    {"promo_text", 170},
    {"short_description", 80},
}};

// The tool descriptors, in their fixed order, as a new value on every call.
McpJson mcp_tool_catalogue();

}  // namespace mq
