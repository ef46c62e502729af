// Libraries opened on their first call: the stubs the program links in their
// place, tried on a small library of the tests' own.
#include <gtest/gtest.h>

#if defined(MQ_LAZY_PROBE)
#include <dlfcn.h>

#include <barrier>
#include <thread>
#include <vector>

extern "C" {
int mq_probe_openings(void);
double mq_probe_weigh(int a, long b, double c, int d, double e, int f, double g, long h, double i,
                      double j, double k, double l, double m, int n, double o, long p, double q,
                      int r);
double mq_probe_sum(int count, ...);
void mq_probe_absent(void);
void mq_probe_not_in_the_library(void);
}

namespace {

bool probe_is_open() {
  void* handle = dlopen(MQ_LAZY_PROBE, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

double weigh_in_order() {
  return mq_probe_weigh(1, 2, 3.5, 4, 5.5, 6, 7.5, 8, 9.5, 10.5, 11.5, 12.5, 13.5, 14, 15.5, 16,
                        17.5, 18);
}

// 1·1 + 2·2 + 3.5·3 + … + 18·18, the same sum written out.
constexpr double kWeighed = 1 + 4 + 10.5 + 16 + 27.5 + 36 + 52.5 + 64 + 85.5 + 105 + 126.5 +
                            150 + 175.5 + 196 + 232.5 + 256 + 297.5 + 324;
constexpr double kSummed = 1.25 * 1 + 2.5 * 2 + 3.75 * 3 + 5 * 4 + 6.25 * 5 + 7.5 * 6 +
                           8.75 * 7 + 10 * 8 + 11.25 * 9;

// The first calls come from several threads at once: each waits for the one
// that opens the library and then gets its own arguments through.
TEST(LazyLibrary, OpensOnTheFirstCallOnceAndPassesEveryArgument) {
  ASSERT_FALSE(probe_is_open()) << "opened before any call";
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<double> weighed(kThreads), summed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Half start with the variadic function, so both kinds make a first call.
      if (t % 2 == 0) {
        summed[t] = mq_probe_sum(9, 1.25, 2.5, 3.75, 5.0, 6.25, 7.5, 8.75, 10.0, 11.25);
        weighed[t] = weigh_in_order();
      } else {
        weighed[t] = weigh_in_order();
        summed[t] = mq_probe_sum(9, 1.25, 2.5, 3.75, 5.0, 6.25, 7.5, 8.75, 10.0, 11.25);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(weighed[t], kWeighed) << "thread " << t;
    EXPECT_EQ(summed[t], kSummed) << "thread " << t;
  }
  EXPECT_TRUE(probe_is_open());
  EXPECT_EQ(mq_probe_openings(), 1);
  EXPECT_EQ(weigh_in_order(), kWeighed);  // through the filled slot
}

// Without the library, or without one of its functions, the process cannot go on:
// it says which library and why, and exits as the loader would at start-up.
TEST(LazyLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProcessSayingWhich) {
  EXPECT_EXIT(mq_probe_absent(), testing::ExitedWithCode(127),
              "marquelind: cannot load libmq-absent-probe\\.so\\.0: .*No such file");
  EXPECT_EXIT(mq_probe_not_in_the_library(), testing::ExitedWithCode(127),
              "marquelind: cannot load .*mq_probe_not_in_the_library");
}

}  // namespace
#endif
