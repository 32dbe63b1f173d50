// Numbers and bools read from texts that the service stores. The messages
// read like those of the usual parsers ("strconv.ParseInt: parsing ..."),
// since operators see them inside provider messages.
#ifndef BASE_PARSE_H_
#define BASE_PARSE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace base {

// A signed decimal 64-bit integer with an optional sign.
Result<int64_t> parseInt64(std::string_view text);

// A decimal floating-point number with an optional sign (also "inf" and
// "nan").
Result<double> parseFloat64(std::string_view text);

// The texts the service uses for a bool, in any case: "1", "t", "true", "y",
// "yes" and "0", "f", "false", "n", "no". Nothing for any other text.
std::optional<bool> parseBool(std::string_view text);

}  // namespace base

#endif  // BASE_PARSE_H_
