// Errors are values: every fallible operation returns its value or one Error.
#pragma once
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "framework/rt/panic.h"

namespace plinx::rt {

enum class ErrorKind : uint8_t {
  NotInGame,
  EntityGone,
  UnknownModel,
  WrongModelKind,
  ModelStreaming,
  ModelNotLoaded,
  UnknownWeapon,
  NoInventory,
  NotFound,
  InvalidArgument,
  Refused,
  Unsupported,
  Io,
  NoSuchExport,
  Busy,
  Failed,
  NotReady,
};

inline constexpr int ERROR_KIND_COUNT = 17;

class Error {
 public:
  Error(ErrorKind kind) : kind_(kind) {}  // NOLINT: kinds convert implicitly
  Error(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // The ordinary text form, as the log shows it.
  std::string text() const;
  // Kind name, and for the kinds with a detail the detail quoted in parentheses.
  std::string debug() const;
  // Key of the kind's translated text in the framework catalogue ({what} is the detail).
  std::string_view catalog_key() const;

  bool operator==(const Error& o) const { return kind_ == o.kind_ && detail_ == o.detail_; }

 private:
  ErrorKind kind_;
  std::string detail_;
};

inline Error invalid_argument(std::string what) { return Error(ErrorKind::InvalidArgument, std::move(what)); }
inline Error refused(std::string what) { return Error(ErrorKind::Refused, std::move(what)); }
inline Error unsupported(std::string what) { return Error(ErrorKind::Unsupported, std::move(what)); }
inline Error io_error(std::string what) { return Error(ErrorKind::Io, std::move(what)); }
inline Error failed(std::string what) { return Error(ErrorKind::Failed, std::move(what)); }

// A value or an Error. No exceptions: reading the wrong side is an internal error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(std::move(value)); }           // NOLINT
  Result(Error error) : ok_(false) { new (&error_) Error(std::move(error)); }  // NOLINT
  Result(ErrorKind kind) : Result(Error(kind)) {}                              // NOLINT
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) new (&value_) T(o.value_);
    else new (&error_) Error(o.error_);
  }
  Result(Result&& o) noexcept : ok_(o.ok_) {
    if (ok_) new (&value_) T(std::move(o.value_));
    else new (&error_) Error(std::move(o.error_));
  }
  Result& operator=(Result o) {
    this->~Result();
    new (this) Result(std::move(o));
    return *this;
  }
  ~Result() {
    if (ok_) value_.~T();
    else error_.~Error();
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() {
    PLINX_ASSERT(ok_, "value of a failed result");
    return value_;
  }
  const T& value() const {
    PLINX_ASSERT(ok_, "value of a failed result");
    return value_;
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const {
    PLINX_ASSERT(!ok_, "error of a successful result");
    return error_;
  }
  T value_or(T fallback) const { return ok_ ? value_ : fallback; }

 private:
  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

struct Ok {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Ok) {}                                                  // NOLINT
  Result(Error error) : ok_(false), error_(std::move(error)) {}  // NOLINT
  Result(ErrorKind kind) : Result(Error(kind)) {}                // NOLINT
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    PLINX_ASSERT(!ok_, "error of a successful result");
    return error_;
  }

 private:
  bool ok_ = true;
  Error error_{ErrorKind::Failed};
};

using Status = Result<void>;

}  // namespace plinx::rt

namespace plinx::rt::detail {
template <class T>
T try_take(Result<T>& r) {
  return std::move(r.value());
}
inline void try_take(Result<void>&) {}
}  // namespace plinx::rt::detail

// The value of a successful result (nothing for a Status), or an early return of the failed
// one's error: `auto name = PLINX_TRY(check_name(text));`.
#define PLINX_TRY(expr)                                  \
  ({                                                     \
    auto plinx_try_r_ = (expr);                          \
    if (!plinx_try_r_.ok()) return plinx_try_r_.error(); \
    ::plinx::rt::detail::try_take(plinx_try_r_);         \
  })
