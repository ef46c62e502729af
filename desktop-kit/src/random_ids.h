// Random identifiers of the kit: random bytes from the operating system, shown
// as lower-case hexadecimal, and the id of this launch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

// Bytes as lower-case hexadecimal, two digits each.
std::string hex_lower(std::string_view bytes);
// `count` bytes from the operating system's cryptographic generator.
std::string random_bytes(std::size_t count);
// 32 hexadecimal digits made once per process; on every line the process records.
const std::string& launch_id();

}  // namespace kit
