/*
 * Checks the text made from a caught exception: what() for a standard exception, a fixed text for
 * other thrown types.
 */
#include "src/core/describe_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mq {
namespace {

template <typename E>
std::exception_ptr thrown(E error) {
  // Throwing and catching is what yields the exception_ptr.
  try {
    throw error;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(DescribeException, WhatOrUnknown) {
  EXPECT_EQ(describe_exception(thrown(std::runtime_error("disk full"))), "disk full");
  EXPECT_EQ(describe_exception(thrown(42)), "unknown error");
  // A null pointer is accepted too.
  EXPECT_EQ(describe_exception(nullptr), "unknown error");
}

}  // namespace
}  // namespace mq
