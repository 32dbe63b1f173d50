// Validators of configured values. Each has the framework's validator
// signature: it gets the configured value and its path (ignored here) and
// answers with warnings and errors; it never fails itself. Factories take the
// plain attribute name that the messages print and the bound, pattern or list.
#ifndef NIVORA_VALIDATORS_H_
#define NIVORA_VALIDATORS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/schema.h"
#include "sdk/value.h"

namespace re2 {
class RE2;
}

namespace nivora {

// Compiles a pattern that the program itself fixes. An invalid one is a
// program defect: it logs "[FATAL]" with the pattern parser's message and ends
// the program.
std::shared_ptr<const re2::RE2> mustCompilePattern(std::string_view pattern);

// A pattern that the program itself fixes, compiled (mustCompilePattern) when
// it is first matched, by whichever thread gets there first. Most of the
// definitions' patterns are never matched in a given run, and compiling them
// all while the definitions were built took a third of the plug-in's start-up.
// The tests run every validator of the definitions, so an invalid pattern
// ends a test, not an operator's run.
class BuiltInPattern {
 public:
  explicit BuiltInPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  const re2::RE2& compiled() const;

 private:
  std::string pattern_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<const re2::RE2> compiled_;
};

// One allowed value of an attribute, and the allowed values in the order the
// resource definition gives them.
using validString = std::string;
using validStringValues = std::vector<validString>;

// Bit set selecting the checks of validateHTTPURL.
using urlParseFlags = int;
inline constexpr urlParseFlags urlRequireScheme = 1 << 0;
inline constexpr urlParseFlags urlAllowEmpty = 1 << 1;
inline constexpr urlParseFlags urlForbidPath = 1 << 2;
inline constexpr urlParseFlags urlForbidPort = 1 << 3;
inline constexpr urlParseFlags urlForbidScheme = 1 << 4;

// A text that the pattern matches anywhere (the pattern carries its own
// anchors). The pattern is compiled when the validator first runs; an invalid
// one is a program defect and ends the program.
sdk::ValidateFunc validateRegexp(std::string_view name, std::string_view pattern);

// A text equal, byte for byte, to one of the values.
sdk::ValidateFunc validateStringIn(std::string_view name, validStringValues values);

sdk::ValidateFunc validateIntMin(std::string_view name, int64_t minimum);
sdk::ValidateFunc validateIntMax(std::string_view name, int64_t maximum);
sdk::ValidateFunc validateFloatMin(std::string_view name, double minimum);
sdk::ValidateFunc validateFloatMax(std::string_view name, double maximum);

// A duration text not shorter (not longer) than the bound, itself a duration
// text; a bound that does not parse makes the validator reject every value.
sdk::ValidateFunc validateDurationMin(std::string_view name, std::string_view minimum);
sdk::ValidateFunc validateDurationMax(std::string_view name, std::string_view maximum);

// An http or https URL with a host, subject to the flags; every problem found
// is reported.
sdk::ValidateFunc validateHTTPURL(std::string_view name, urlParseFlags flags);

// "/contact_group/..." and "/user/..." identifiers.
sdk::ValidateFunc validateContactGroupCID(std::string_view name);
sdk::ValidateFunc validateUserCID(std::string_view name);

// Runs the validators in order; the first that reports anything decides.
sdk::ValidateFunc validateFuncs(std::vector<sdk::ValidateFunc> funcs);

// A tag text holding a ":" between category and value.
sdk::ValidateResult validateTag(const sdk::Value& value, std::string_view path);
// "quelm", "composite", "histogram", "numeric" or "text".
sdk::ValidateResult validateMetricType(const sdk::Value& value, std::string_view path);
// Any text; one that is not a known check type draws a warning.
sdk::ValidateResult validateCheckType(const sdk::Value& value, std::string_view path);

// Map validators: one error per failing entry, in the map's order.
sdk::ValidateResult validateHTTPHeaders(const sdk::Value& value, std::string_view path);
sdk::ValidateResult validateGraphAxisOptions(const sdk::Value& value, std::string_view path);
sdk::ValidateResult validateCheckCloudWatchDimmensions(const sdk::Value& value,
                                                       std::string_view path);

// True when the text is one of the known check types.
bool isKnownCheckType(std::string_view type);

}  // namespace nivora

#endif  // NIVORA_VALIDATORS_H_
