// The files under assets/, embedded into the program at build time.
#pragma once

#include <string_view>

namespace mq {

// The bytes of the embedded file at `name` (relative to assets/, "/" separated);
// empty when there is no such file.
std::string_view asset(std::string_view name);

}  // namespace mq
