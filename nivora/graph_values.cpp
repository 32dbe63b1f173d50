/*
 * Converts the number texts of a graph between the forms used in configuration, state and record.
 * The parse functions return nothing for a text they refuse, and the validators and canonical
 * functions are built on them, so a change to what a parser accepts also changes what passes
 * validation and which texts are rewritten.
 */
#include "nivora/graph_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/parse.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

constexpr std::string_view kCheckPrefix = "/check/";

bool allDigits(std::string_view text) {
  // Without this an empty text would pass, since the loop would find nothing wrong in it.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

sdk::ValidateResult oneError(std::string text) {
  sdk::ValidateResult result;
  result.errors.emplace_back(std::move(text));
  return result;
}

}  // namespace

std::optional<uint32_t> parseGraphUnsigned(std::string_view text) {
  // The digit test refuses signs, so "+7" and "-1" give nothing whatever the 64-bit parser
  // accepts.
  if (!allDigits(text)) return std::nullopt;
  base::Result<int64_t> n = base::parseInt64(text);
  // Comparing in 64 bits shows 4294967296 as too large; the cast alone would wrap it to 0.
  if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<int32_t> parseGraphInteger(std::string_view text) {
  base::Result<int64_t> n = base::parseInt64(text);
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<double> parseGraphNumber(std::string_view text) {
  base::Result<double> n = base::parseFloat64(text);
  // An infinity or NaN is turned away even if the parser reads it.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return *n;
}

std::string graphNumberText(double number) {
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // smallest ones need over 300 places after it. Both fit.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  if (ec != std::errc()) return base::format("%v", number);
  return std::string(buf, end);
}

std::optional<uint32_t> graphCheckNumber(std::string_view cid) {
  if (!cid.starts_with(kCheckPrefix)) return std::nullopt;
  // The rest must be digits to its end, so "/check/12/x" gives nothing.
  return parseGraphUnsigned(cid.substr(kCheckPrefix.size()));
}

std::string canonicalGraphCheck(const sdk::Value& value) {
  const std::string& text = value.asString();
  std::optional<uint32_t> n = graphCheckNumber(text);
  return n ? std::string(kCheckPrefix) + std::to_string(*n) : text;
}

std::string canonicalGraphStack(const sdk::Value& value) {
  const std::string& text = value.asString();
  std::optional<uint32_t> n = parseGraphUnsigned(text);
  return n ? std::to_string(*n) : text;
}

sdk::ValidateResult validateGraphCheck(const sdk::Value& value, std::string_view) {
  const std::string& text = value.asString();
  std::optional<uint32_t> n = graphCheckNumber(text);
  // Zero parses but is refused, because a CheckID of 0 means no check in the record.
  if (n && *n != 0) return {};
  return oneError(base::format(
      "Invalid check specified (%q): want /check/ and a check number from 1 to 4294967295", text));
}

sdk::ValidateResult validateGraphStack(const sdk::Value& value, std::string_view) {
  const std::string& text = value.asString();
  // An empty text passes, as it stands for no stack.
  if (text.empty() || parseGraphUnsigned(text)) return {};
  return oneError(
      base::format("Invalid stack specified (%q): want a number from 0 to 4294967295", text));
}

sdk::ValidateResult validateGraphAxis(const sdk::Value& value, std::string_view path) {
  // Number errors are added to those of the option check, so one call can report several bad
  // options.
  sdk::ValidateResult result = validateGraphAxisOptions(value, path);
  for (const auto& [key, entry] : value.asMap()) {
    const std::string& text = entry.asString();
    if (key == graphAxisLogarithmicKey && !parseGraphInteger(text)) {
      result.errors.emplace_back(
          base::format("Invalid axis option %q specified (%q): want a whole number", key, text));
    } else if ((key == graphAxisMaxKey || key == graphAxisMinKey) && !parseGraphNumber(text)) {
      result.errors.emplace_back(
          base::format("Invalid axis option %q specified (%q): want a number", key, text));
    }
  }
  return result;
}

}  // namespace nivora
