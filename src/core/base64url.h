// base64url (RFC 4648 section 5) without "=" padding: the encoding of signed
// tokens and of the telemetry ping's payload; and standard, padded base64 (section
// 4) for data URLs.
#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

namespace mq {

std::string base64url_encode(std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// The bytes back; an error for a character outside the alphabet or a length no
// encoding has.
Result<std::string> base64url_decode(std::string_view text);

}  // namespace mq
