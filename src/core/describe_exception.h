// The text of a caught exception, for a log line or an error message.
#pragma once

#include <exception>
#include <string>

namespace mq {

// The exception's what(), or "unknown error" for one that is not a std::exception
// (or for an empty pointer).
std::string describe_exception(const std::exception_ptr& error);

}  // namespace mq
