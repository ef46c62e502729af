// Errors travel as values: a Result holds either a value or the human-readable
// text that explains the failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace mq {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

namespace detail {
// Reports a value() taken from a failed Result, with its error text, and aborts.
[[noreturn]] void value_of_failed_result(const std::string& text);
// What error() gives for a Result that holds a value.
const std::string& no_error_text();
}  // namespace detail

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}
  Result(Error error) : data_(std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // In debug builds, taking the value of a failed Result aborts and names the
  // error; in release builds it throws std::bad_variant_access.
  T& value() & {
    check_value();
    return std::get<0>(data_);
  }
  const T& value() const& {
    check_value();
    return std::get<0>(data_);
  }
  T&& value() && {
    check_value();
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure's text; empty when the Result holds a value, as for Status.
  const std::string& error() const {
    if (const Error* failure = std::get_if<1>(&data_)) return failure->text;
    return detail::no_error_text();
  }

 private:
  void check_value() const {
#ifndef NDEBUG
    if (!ok()) detail::value_of_failed_result(std::get<1>(data_).text);
#endif
  }

  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace mq

// Propagation. Each macro evaluates a Result or Status expression once; when it
// failed, the enclosing function returns its error text unchanged, as whatever
// Result<U> or Status that function returns. The _CO_ forms do the same with
// co_return, for coroutines (ui::Task<Result<U>>, ui::Task<Status>).
//
//   MQ_TRY(save_project_state(folder, state));
//   MQ_ASSIGN_OR_RETURN(auto text, read_text_file(path));
//   MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
//
// MQ_ASSIGN_OR_RETURN declares `decl` in the enclosing scope, moved from the
// value, so it is several statements: use it where a declaration may stand, never
// as the lone body of an unbraced if or loop. A decl with a comma in it needs a
// type alias or `auto`. An lvalue argument is copied, never moved from.
#define MQ_RESULT_CONCAT_INNER(a, b) a##b
#define MQ_RESULT_CONCAT(a, b) MQ_RESULT_CONCAT_INNER(a, b)

// A coroutine keeps its own copy of the result rather than a reference that
// extends a temporary's life across the frame.
#define MQ_TRY_WITH(keyword, binding, tmp, ...)            \
  do {                                                     \
    binding tmp = (__VA_ARGS__);                           \
    if (!tmp.ok()) keyword ::mq::make_error(tmp.error());  \
  } while (false)

#define MQ_ASSIGN_OR_RETURN_WITH(keyword, tmp, decl, ...) \
  auto tmp = (__VA_ARGS__);                               \
  if (!tmp.ok()) keyword ::mq::make_error(tmp.error());   \
  decl = std::move(tmp).value()

#define MQ_TRY(...) MQ_TRY_WITH(return, auto&&, MQ_RESULT_CONCAT(mq_try_, __LINE__), __VA_ARGS__)
#define MQ_CO_TRY(...) \
  MQ_TRY_WITH(co_return, auto, MQ_RESULT_CONCAT(mq_try_, __LINE__), __VA_ARGS__)
#define MQ_ASSIGN_OR_RETURN(decl, ...) \
  MQ_ASSIGN_OR_RETURN_WITH(return, MQ_RESULT_CONCAT(mq_result_, __LINE__), decl, __VA_ARGS__)
#define MQ_CO_ASSIGN_OR_RETURN(decl, ...) \
  MQ_ASSIGN_OR_RETURN_WITH(co_return, MQ_RESULT_CONCAT(mq_result_, __LINE__), decl, __VA_ARGS__)
