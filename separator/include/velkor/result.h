#pragma once
// Expected failures on the native side are values: either the result or an Error carrying a code
// for the code that reacts to it and a fixed English text that the page receives unchanged.
// (GCC 12's C++20 has no std::expected; this is the small part of it we use.) It lives with the
// separator, the library every other native part builds on.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velkor {

enum class ErrorCode {
  invalid_input,  // the caller's arguments or data are malformed or out of range
  not_allowed,    // refused by a rule: the allow list, the picked paths, the sending page
  not_found,      // no such job, handle, session, command or asset (or no longer)
  conflict,       // the state does not take this call now: already started, a dialog open, ...
  cancelled,      // stopped on request; never a success
  io,             // the file system, the desktop or the other process failed
  no_memory,      // a buffer could not be made
  unavailable,    // a shared state is out of service after a fault
  internal,       // our own code broke a promise (a worker's wrong result, a caught exception)
};

struct Error {
  ErrorCode code;
  std::string text;

  Error(ErrorCode c, std::string t) : code(c), text(std::move(t)) {}
  Error(ErrorCode c, std::string_view t) : code(c), text(t) {}
  Error(ErrorCode c, const char* t) : code(c), text(t) {}
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : value_(std::move(error)) {}

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(value_); }
  const T& value() const& { return std::get<0>(value_); }
  T&& value() && { return std::get<0>(std::move(value_)); }
  const Error& error() const { return std::get<1>(value_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

 private:
  std::variant<T, Error> value_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace velkor
