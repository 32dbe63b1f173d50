// printf-style formatting with the placeholders the system's messages use:
// %s %d %f %q %v %+v %#v %T (and %t %x %g %e %c %%). The forms follow the
// usual conventions of such formatters: %q quotes with backslash escapes,
// %#v prints a source-like form with type names (nivora.validStringValues{"a", "b"}),
// %v prints lists as [a b] and maps as map[k:v]. A verb that does not fit its
// value prints %!verb(type=value); a missing value prints %!verb(MISSING).
#ifndef BASE_FORMAT_H_
#define BASE_FORMAT_H_

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// One value as the formatter sees it. Built implicitly from texts, integers,
// floats, bools, errors, lists and maps of texts; untyped lists and maps are
// built with List() and Map().
class FmtValue {
 public:
  enum class Kind { kNil, kText, kInt, kUint, kFloat, kBool, kError, kList, kMap };

  FmtValue() = default;  // nil
  FmtValue(std::nullptr_t) {}
  FmtValue(const char* s) : kind_(Kind::kText), text_(s), type_("string") {}
  FmtValue(std::string_view s) : kind_(Kind::kText), text_(s), type_("string") {}
  FmtValue(const std::string& s) : kind_(Kind::kText), text_(s), type_("string") {}
  FmtValue(bool b) : kind_(Kind::kBool), bool_(b), type_("bool") {}
  FmtValue(double f) : kind_(Kind::kFloat), float_(f), float_bits_(64), type_("float64") {}
  FmtValue(float f) : kind_(Kind::kFloat), float_(f), float_bits_(32), type_("float32") {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FmtValue(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::kInt;
      int_ = v;
      type_ = sizeof(T) >= 4 ? "int" : sizeof(T) == 2 ? "int16" : "int8";
    } else {
      kind_ = Kind::kUint;
      uint_ = v;
      type_ = sizeof(T) == 8   ? "uint64"
              : sizeof(T) == 4 ? "uint"
              : sizeof(T) == 2 ? "uint16"
                               : "uint8";
    }
  }
  FmtValue(const Error& e) : kind_(Kind::kError), text_(e.text), type_("*errors.errorString") {}
  FmtValue(const std::vector<std::string>& list);
  FmtValue(const std::map<std::string, std::string>& map);

  // An untyped list ("[]interface {}") or one of the given type name.
  static FmtValue List(std::vector<FmtValue> items, std::string type = "[]interface {}");
  // A map keyed by texts ("map[string]interface {}" unless named); keys print sorted.
  static FmtValue Map(std::vector<std::pair<std::string, FmtValue>> entries,
                      std::string type = "map[string]interface {}");

  // Renames the type, as %T and %#v show it (for example "nivora.validStringValues").
  FmtValue typed(std::string type) const& {
    FmtValue v = *this;
    v.type_ = std::move(type);
    return v;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t intValue() const { return int_; }
  uint64_t uintValue() const { return uint_; }
  double floatValue() const { return float_; }
  int floatBits() const { return float_bits_; }
  bool boolValue() const { return bool_; }
  const std::vector<FmtValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, FmtValue>>& entries() const { return entries_; }
  const std::string& type() const { return type_; }

 private:
  Kind kind_ = Kind::kNil;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  int float_bits_ = 64;
  bool bool_ = false;
  std::vector<FmtValue> items_;
  std::vector<std::pair<std::string, FmtValue>> entries_;
  std::string type_;
};

// Formats with an explicit argument list.
std::string formatArgs(std::string_view format, std::span<const FmtValue> args);

// format("Invalid %s specified (%d)", name, value).
template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const std::array<FmtValue, sizeof...(Args)> values{FmtValue(args)...};
  return formatArgs(fmt, values);
}

// An error whose text is the formatted message.
template <typename... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  return Error(format(fmt, args...));
}

// The template with every "{{err}}" replaced by the error's text; nothing
// else of it is read.
std::string withErrorText(std::string_view tmpl, const Error& err);

// The provider's message templates: the text before the first "{{err}}" is
// formatted with the arguments, and every "{{err}}" takes the wrapped error's
// text ("unable to update check %q: {{err}}"). The rest of the template stays
// as written, so an error text is never read as a format.
template <typename... Args>
Error wrapf(std::string_view tmpl, const Error& err, const Args&... args) {
  const size_t at = tmpl.find("{{err}}");
  if (at == std::string_view::npos) return Error(format(tmpl, args...));
  return Error(format(tmpl.substr(0, at), args...) + withErrorText(tmpl.substr(at), err));
}

// The text in double quotes with backslash escapes, as %q prints it.
std::string quote(std::string_view text);

// Shortest decimal text that reads back as the same value, as %v prints a
// float (1e+06, 0.1, 1.5e-05). bits is 32 or 64.
std::string formatFloatShortest(double value, int bits);

}  // namespace base

#endif  // BASE_FORMAT_H_
