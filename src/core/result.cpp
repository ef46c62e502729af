/*
 * Prints the failure and aborts, or lends a static empty string whose reference stays valid after
 * the call.
 */
#include "src/core/result.h"

#include <cstdio>
#include <cstdlib>

namespace mq::detail {

void value_of_failed_result(const std::string& text) {
  std::fprintf(stderr, "Result::value() on an error: %s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

const std::string& no_error_text() {
  static const std::string empty;
  return empty;
}

}  // namespace mq::detail
