// Conversions between resource data, where collections hold untyped values,
// and the typed API records, plus the functions that resource definitions
// attach to attributes: state functions, difference suppressors and the
// unescaping import.
#ifndef NIVORA_UTILS_H_
#define NIVORA_UTILS_H_

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sdk/hashed_set.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

// The non-empty texts of the list, in order; other elements are dropped.
std::vector<std::optional<std::string>> flattenList(const sdk::Value::List& list);
// flattenList of the set's elements in its listing order.
std::vector<std::optional<std::string>> flattenSet(const sdk::HashedSet& set);
// The present texts, in order.
std::vector<std::string> derefStringList(const std::vector<std::optional<std::string>>& list);

// One block element {name: text} per text, for blocks with one attribute.
sdk::Value::List stringListToSet(const std::vector<std::string>& list, std::string_view name);

// "/contact_group/<id>", or "" for 0 (no fallback group).
std::string failoverGroupIDToCID(int64_t id);
// The number in a "/contact_group/<digits>" CID.
base::Result<int64_t> failoverGroupCIDToID(std::string_view cid);

// An optional record field as a value to write: the text, or null when absent,
// which resource data stores as the empty value. Other values pass unchanged.
sdk::Value indirect(const std::optional<std::string>& text);
template <typename T>
requires(!std::same_as<std::remove_cvref_t<T>, std::optional<std::string>>) sdk::Value
    indirect(T&& value) {
  return sdk::Value(std::forward<T>(value));
}

// The text without leading and trailing Unicode white space.
std::string_view trimUnicodeSpace(std::string_view text);
// State function: the text without leading and trailing Unicode white space.
std::string suppressWhitespace(const sdk::Value& value);

// Difference suppressor: true when both texts are durations of equal length
// (60s and 1m); false when either does not parse, including an empty old text.
bool suppressEquivalentTimeDurations(std::string_view path, std::string_view old_text,
                                     std::string_view new_text, const sdk::Data& data);

// Whole seconds as "%ds" writes them ("90s", "-5s").
std::string secondsText(int64_t seconds);

// State function: a duration text as whole seconds, truncated toward zero
// ("1m30s" gives "90s"). Failures come back as texts in angle brackets.
std::string normalizeTimeDurationStringToSeconds(const sdk::Value& value);

// Import function: percent-decodes the identifier given to the import and
// returns the data itself. A malformed escape leaves the identifier empty,
// which the framework reports as a failed import.
base::Result<std::vector<sdk::Data>> importStatePassthroughUnescape(sdk::Data& data,
                                                                    const sdk::Context& context);

}  // namespace nivora

#endif  // NIVORA_UTILS_H_
