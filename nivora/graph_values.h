// The number texts of a graph (check CIDs, stack groups, axis options): how
// they parse, how the service gives them back, and the validators and state
// functions that keep a configured text to what the service can store and
// answers with.
#ifndef NIVORA_GRAPH_VALUES_H_
#define NIVORA_GRAPH_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

// Keys of the left and right axis maps.
inline constexpr char graphAxisLogarithmicKey[] = "logarithmic";
inline constexpr char graphAxisMaxKey[] = "max";
inline constexpr char graphAxisMinKey[] = "min";

// Decimal digits only, within 0..4294967295.
std::optional<uint32_t> parseGraphUnsigned(std::string_view text);
// An optional sign and decimal digits, within the 32-bit signed range.
std::optional<int32_t> parseGraphInteger(std::string_view text);
// A finite decimal number, the whole text.
std::optional<double> parseGraphNumber(std::string_view text);

// The shortest decimal text that reads back as the number, without exponent
// (100 gives "100", 0.5 gives "0.5").
std::string graphNumberText(double number);

// The number of a check CID "/check/<digits>", when it is one.
std::optional<uint32_t> graphCheckNumber(std::string_view cid);

// State functions: "/check/007" gives "/check/7", "007" gives "7", as the
// service answers them; a text of another form is kept.
std::string canonicalGraphCheck(const sdk::Value& value);
std::string canonicalGraphStack(const sdk::Value& value);

// Validators. A check must be "/check/" and a number from 1 to 4294967295; a
// stack a number up to 4294967295; each axis option a number ("logarithmic"
// a whole one) besides a known key. Texts that the service would receive as 0
// or not at all are refused here rather than sent.
sdk::ValidateResult validateGraphCheck(const sdk::Value& value, std::string_view path);
sdk::ValidateResult validateGraphStack(const sdk::Value& value, std::string_view path);
sdk::ValidateResult validateGraphAxis(const sdk::Value& value, std::string_view path);

}  // namespace nivora

#endif  // NIVORA_GRAPH_VALUES_H_
