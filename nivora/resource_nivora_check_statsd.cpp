// The statsd check type: a statsd metrics stream from one source address,
// which is the check's target. Nothing travels in the config.
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

constexpr char kSourceIPAttr[] = "source_ip";

}  // namespace

const checkType& checkTypeStatsd() {
  static const checkType type({
      .block = "statsd",
      .api_type = "statsd",
      .description = "statsd check configuration",
      .fields =
          {
              {.attr = kSourceIPAttr,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .validate = validateRegexp(kSourceIPAttr, ".+")},
               .description = "The source IP of the statsd metrics stream"},
          },
      .leftovers = checkLeftovers::kKept,
      // The source address is the target; a configured target must be it.
      .target = {.field = kSourceIPAttr, .configured_must_match = true},
  });
  return type;
}

}  // namespace nivora
