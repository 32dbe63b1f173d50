/*
 * Turns whole texts into numbers and bools without trimming, so a leading space or a trailing
 * character makes them fail. The numbers go through std::from_chars, which ignores the locale but
 * takes no plus sign, so each parser deals with that sign first. Failures are told apart as bad
 * syntax or a value out of range.
 */
#include "base/parse.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/format.h"

namespace base {

Result<int64_t> parseInt64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // With the digits checked beforehand, the only failure left for from_chars is a value that does
  // not fit.
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char ch) {
    return ch >= '0' && ch <= '9';
  });
  if (!all_digits) return fail(format("strconv.ParseInt: parsing %q: invalid syntax", text));
  // Parse with the sign so that the most negative value fits.
  const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  int64_t n = 0;
  auto [end, ec] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), n);
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size())
    return fail(format("strconv.ParseInt: parsing %q: value out of range", text));
  return n;
}

Result<double> parseFloat64(std::string_view text) {
  std::string_view digits = text;
  // The plus sign stays in "+" and "+-1", so that from_chars refuses them.
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
  double f = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
  if (ec == std::errc::result_out_of_range)
    return fail(format("strconv.ParseFloat: parsing %q: value out of range", text));
  // from_chars stops at the first character it cannot use: "1.5x" converts 1.5, but end falls
  // short of the text's end.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return fail(format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  return f;
}

std::optional<bool> parseBool(std::string_view text) {
  std::string t(text);
  for (char& ch : t) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (t == "1" || t == "t" || t == "true" || t == "y" || t == "yes") return true;
  if (t == "0" || t == "f" || t == "false" || t == "n" || t == "no") return false;
  return std::nullopt;
}

}  // namespace base
