// Error values. Failures travel as values carrying a text; nothing is thrown
// across module boundaries.
#ifndef BASE_ERROR_H_
#define BASE_ERROR_H_

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  const std::string& message() const { return text; }
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

// "label: text" — the API client's way of saying where an error happened.
Error wrap(std::string_view label, const Error& inner);

// The provider's message templates are wrapped with base::wrapf (format.h).

}  // namespace base

#endif  // BASE_ERROR_H_
