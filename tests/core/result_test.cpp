#include "src/core/result.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mq {
namespace {

// Counts its calls, so a test sees that a macro evaluates its argument once.
struct Source {
  int calls = 0;
  Result<int> digit(std::string_view text) {
    ++calls;
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
      return make_error("not a digit: " + std::string(text));
    }
    return text[0] - '0';
  }
};

// Result<int> into Result<std::string>.
Result<std::string> doubled(Source& source, std::string_view text) {
  MQ_ASSIGN_OR_RETURN(const int d, source.digit(text));
  return std::to_string(d * 2);
}

// Result<int> into Status.
Status check_even(Source& source, std::string_view text) {
  MQ_ASSIGN_OR_RETURN(int d, source.digit(text));
  if (d % 2 != 0) return make_error("odd: " + std::string(text));
  return {};
}

// Status into Status: the first failure ends the loop.
Status check_all_even(Source& source, const std::vector<std::string_view>& texts) {
  for (std::string_view text : texts) MQ_TRY(check_even(source, text));
  return {};
}

// Status into Result<int>.
Result<int> even_digit(Source& source, std::string_view text) {
  MQ_TRY(check_even(source, text));
  return source.digit(text);
}

TEST(ResultMacros, PropagateTheErrorTextUnchangedAndPassValuesThrough) {
  struct Case {
    std::string_view in;
    std::string_view doubled;  // empty when it fails
    std::string_view error;
  };
  for (const Case& c : {Case{"4", "8", ""}, Case{"7", "14", ""}, Case{"x", "", "not a digit: x"},
                        Case{"", "", "not a digit: "}}) {
    Source source;
    const Result<std::string> got = doubled(source, c.in);
    EXPECT_EQ(source.calls, 1) << c.in;
    EXPECT_EQ(got.ok(), c.error.empty()) << c.in;
    EXPECT_EQ(got.error(), c.error) << c.in;
    if (got) {
      EXPECT_EQ(*got, c.doubled) << c.in;
    }
  }
}

TEST(ResultMacros, ReturnIntoStatusAndFromStatus) {
  Source source;
  EXPECT_TRUE(check_even(source, "6").ok());
  EXPECT_EQ(check_even(source, "3").error(), "odd: 3");
  EXPECT_EQ(check_even(source, "?").error(), "not a digit: ?");

  EXPECT_EQ(even_digit(source, "8").value(), 8);
  EXPECT_EQ(even_digit(source, "5").error(), "odd: 5");
  EXPECT_EQ(even_digit(source, "no").error(), "not a digit: no");
}

TEST(ResultMacros, TryStopsAtTheFirstFailure) {
  Source source;
  EXPECT_TRUE(check_all_even(source, {"2", "4", "0"}).ok());
  EXPECT_EQ(source.calls, 3);

  source.calls = 0;
  EXPECT_EQ(check_all_even(source, {"2", "9", "4"}).error(), "odd: 9");
  EXPECT_EQ(source.calls, 2);
}

// The value is moved out of a temporary, copied out of a named Result.
Result<std::size_t> owned_size(Result<std::unique_ptr<std::string>> made) {
  MQ_ASSIGN_OR_RETURN(auto owned, std::move(made));
  return owned->size();
}

Result<std::size_t> copied_size(const Result<std::string>& text) {
  MQ_ASSIGN_OR_RETURN(std::string copy, text);
  return copy.size();
}

TEST(ResultMacros, MoveOnlyValuesAndNamedResults) {
  EXPECT_EQ(owned_size(std::make_unique<std::string>("abc")).value(), 3u);
  EXPECT_EQ(owned_size(make_error("gone")).error(), "gone");

  const Result<std::string> named = std::string("hello");
  EXPECT_EQ(copied_size(named).value(), 5u);
  EXPECT_EQ(*named, "hello");
}

// A coroutine that runs to its end at once and hands back what it co_returned;
// its promise takes any value the Result converts from, as ui::Task's does.
template <typename T>
struct Eager {
  struct promise_type {
    std::optional<T> value;
    Eager get_return_object() {
      return Eager{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    template <typename U>
    void return_value(U&& v) {
      value.emplace(std::forward<U>(v));
    }
    void unhandled_exception() { throw; }
  };
  explicit Eager(std::coroutine_handle<promise_type> h) : handle(h) {}
  Eager(const Eager&) = delete;
  ~Eager() { handle.destroy(); }
  T get() { return std::move(*handle.promise().value); }
  std::coroutine_handle<promise_type> handle;
};

Eager<Result<std::string>> co_doubled(Source& source, std::string_view text) {
  MQ_CO_ASSIGN_OR_RETURN(int d, source.digit(text));
  co_return std::to_string(d * 2);
}

Eager<Status> co_check_even(Source& source, std::string_view text) {
  MQ_CO_TRY(check_even(source, text));
  co_return Status();
}

TEST(ResultMacros, CoroutineFormsReturnWithCoReturn) {
  Source source;
  EXPECT_EQ(co_doubled(source, "3").get().value(), "6");
  EXPECT_EQ(co_doubled(source, "z").get().error(), "not a digit: z");
  EXPECT_TRUE(co_check_even(source, "2").get().ok());
  EXPECT_EQ(co_check_even(source, "1").get().error(), "odd: 1");
  EXPECT_EQ(source.calls, 4);
}

TEST(Result, ErrorOfASuccessIsEmpty) {
  const Result<int> value = 3;
  EXPECT_EQ(value.error(), "");
  const Status done;
  EXPECT_EQ(done.error(), "");
}

TEST(ResultDeathTest, ValueOfAFailureAbortsNamingTheErrorInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the abort is compiled into debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> failed = make_error("disk full");
  const Result<std::string>& seen = failed;
  const char* expected = "Result::value\\(\\) on an error: disk full";
  EXPECT_DEATH((void)failed.value(), expected);
  EXPECT_DEATH((void)seen.value(), expected);
  EXPECT_DEATH((void)*failed, expected);
  EXPECT_DEATH((void)failed->size(), expected);
  EXPECT_DEATH((void)std::move(failed).value(), expected);
#endif
}

TEST(Result, ValueOfAFailureThrowsInReleaseBuilds) {
#ifndef NDEBUG
  GTEST_SKIP() << "debug builds abort instead";
#else
  const Result<int> failed = make_error("disk full");
  EXPECT_THROW((void)failed.value(), std::bad_variant_access);
#endif
}

}  // namespace
}  // namespace mq
