// The icmp_ping check type: a burst of ICMP echo requests, judged by the
// share that is answered. The service keeps its settings as numbers in text,
// the interval in milliseconds; a read fails on any that is missing or no
// number.
#include "apiclient/config/consts.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {

namespace cfg = apiclient::config;

const checkType& checkTypeICMPPing() {
  static const checkType type({
      .block = "icmp_ping",
      .api_type = "ping_icmp",
      .description = "ICMP ping check configuration",
      .hash_name = "hashCheckICMPPing",
      .fields =
          {
              {.attr = "availability",
               .key = cfg::AvailNeeded,
               .form = checkForm::kWholeNumber,
               .schema = {.type = sdk::Type::kFloat,
                          .optional = true,
                          .default_value = sdk::Value(100.0),
                          .validate = validateFuncs({validateFloatMin("availability", 0),
                                                     validateFloatMax("availability", 100)})},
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
              {.attr = "interval",
               .key = cfg::Interval,
               .form = checkForm::kMilliseconds,
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .default_value = sdk::Value("2s"),
                          .validate = validateFuncs({validateDurationMin("interval", "100µs"),
                                                     validateDurationMax("interval", "5m")})},
               .description = "The number of milliseconds between ICMP requests."},
          },
      .empty = {.absent_keys_empty = true, .numbers_required = true},
      .leftovers = checkLeftovers::kKept,
  });
  return type;
}

}  // namespace nivora
