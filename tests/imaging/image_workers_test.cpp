#include "src/imaging/image_workers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace mq {
namespace {

// More jobs than workers, one of them failing: every result reaches its own
// future, and the failure reaches its caller instead of ending a worker.
TEST(ImageWorkers, ResultsAndFailuresReachTheirFutures) {
  std::vector<std::future<int>> done;
  for (int i = 0; i < 200; ++i) done.push_back(image_work([i] { return i * i; }));
  auto failing = image_work([]() -> int { throw std::runtime_error("broken"); });
  for (int i = 0; i < 200; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)].get(), i * i);
  EXPECT_THROW(failing.get(), std::runtime_error);
  // The workers are still there after the failure.
  EXPECT_EQ(image_work([] { return 7; }).get(), 7);
}

}  // namespace
}  // namespace mq
