/*
 * Rethrows the held exception inside a try block, so the handlers can sort it by type.
 */
#include "src/core/describe_exception.h"

namespace mq {

std::string describe_exception(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace mq
