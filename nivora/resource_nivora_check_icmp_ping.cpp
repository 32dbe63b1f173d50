// The icmp_ping check type: a burst of ICMP echo requests, judged by the
// share that is answered. The service keeps its settings as numbers in text,
// the interval in milliseconds; a read fails on any that is missing or no
// number.
#include <optional>
#include <string>

#include "apiclient/config/consts.h"
#include "base/duration.h"
#include "base/format.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

// The service keeps the availability as a whole percent and the interval in
// whole milliseconds: the state holds those forms, so that a plan after the
// read shows no change, and validation warns where the configured value
// loses its fraction.
constexpr char kAvailabilityAttr[] = "availability";
constexpr char kIntervalAttr[] = "interval";

int64_t wholePercent(double availability) {
  return static_cast<int64_t>(availability);
}

std::optional<base::Duration> wholeMilliseconds(std::string_view interval) {
  base::Result<base::Duration> d = base::parseDuration(interval);
  if (!d) return std::nullopt;
  return *d / base::kMillisecond * base::kMillisecond;
}

std::string availabilityState(const sdk::Value& v) {
  return base::format("%d", wholePercent(v.asFloat()));
}

std::string intervalState(const sdk::Value& v) {
  std::optional<base::Duration> d = wholeMilliseconds(v.asString());
  return d ? base::formatDuration(*d) : v.asString();
}

sdk::ValidateResult warnAvailabilityFraction(const sdk::Value& v, std::string_view) {
  const double given = v.asFloat();
  if (static_cast<double>(wholePercent(given)) == given) return {};
  return {.warnings = {base::format("%s %v is stored as %d: the service keeps whole percents",
                                    kAvailabilityAttr, given, wholePercent(given))}};
}

sdk::ValidateResult warnIntervalFraction(const sdk::Value& v, std::string_view) {
  const std::string& given = v.asString();
  std::optional<base::Duration> whole = wholeMilliseconds(given);
  if (!whole || *whole == base::parseDuration(given).value_or(0)) return {};
  return {.warnings = {base::format("%s %q is stored as %q: the service keeps whole milliseconds",
                                    kIntervalAttr, given, base::formatDuration(*whole))}};
}

}  // namespace

const checkType& checkTypeICMPPing() {
  static const checkType type({
      .block = "icmp_ping",
      .api_type = "ping_icmp",
      .description = "ICMP ping check configuration",
      .hash_name = "hashCheckICMPPing",
      .fields =
          {
              {.attr = kAvailabilityAttr,
               .key = cfg::AvailNeeded,
               .form = checkForm::kWholeNumber,
               .schema = {.type = sdk::Type::kFloat,
                          .optional = true,
                          .default_value = sdk::Value(100.0),
                          .validate = validateFuncs({validateFloatMin(kAvailabilityAttr, 0),
                                                     validateFloatMax(kAvailabilityAttr, 100),
                                                     warnAvailabilityFraction}),
                          .state_func = availabilityState},
               .description = "The percentage of ICMP available required for the check to be "
                              "considered \"good.\""},
              {.attr = "count",
               .key = cfg::Count,
               .form = checkForm::kDecimal,
               .schema = {.type = sdk::Type::kInt,
                          .optional = true,
                          .default_value = sdk::Value(5),
                          .validate = validateFuncs(
                              {validateIntMin("count", 0), validateIntMax("count", 20)})},
               .description = "The number of ICMP requests to send during a single check."},
              {.attr = kIntervalAttr,
               .key = cfg::Interval,
               .form = checkForm::kMilliseconds,
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .default_value = sdk::Value("2s"),
                          .validate = validateFuncs({validateDurationMin(kIntervalAttr, "100µs"),
                                                     validateDurationMax(kIntervalAttr, "5m"),
                                                     warnIntervalFraction}),
                          .state_func = intervalState},
               .description = "The number of milliseconds between ICMP requests."},
          },
      .empty = {.absent_keys_empty = true, .numbers_required = true},
      .leftovers = checkLeftovers::kKept,
  });
  return type;
}

}  // namespace nivora
