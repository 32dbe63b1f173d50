// The httptrap check type: metrics that clients push to the collectors over
// HTTP, guarded by a secret. The target stays as configured; a read keeps the
// secret and logs what it cannot take.
#include <optional>
#include <string_view>

#include "apiclient/config/consts.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

// The service answers "on" or "true", "off" or "false"; nothing else.
std::optional<bool> parseTrapBool(std::string_view text) {
  if (text == "on" || text == "true") return true;
  if (text == "off" || text == "false") return false;
  return std::nullopt;
}

}  // namespace

const checkType& checkTypeHTTPTrap() {
  static const checkType type({
      .block = "httptrap",
      .api_type = "httptrap",
      .description = "HTTP Trap check configuration",
      .hash_name = "hashCheckHTTPTrap",
      .fields =
          {
              // Spelled "asynch_metrics" by the service.
              {.attr = "async_metrics",
               .key = cfg::AsyncMetrics,
               .form = checkForm::kTrueFalse,
               .schema = {.type = sdk::Type::kBool,
                          .optional = true,
                          .default_value = sdk::Value(false)},
               .description = "Specify whether httptrap metrics are logged immediately or held "
                              "until the status message is emitted"},
              {.attr = "secret",
               .key = cfg::Secret,
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .sensitive = true,
                          .validate = validateRegexp("secret", "^[a-zA-Z0-9_]+$")}},
          },
      // async_metrics travels only when true.
      .empty = {.write_false = false},
      .leftovers = checkLeftovers::kLogged,
      .bools = {.parse = parseTrapBool,
                .unsupported = "PROVIDER BUG: unsupported value %q returned in key %q",
                .unsupported_stays_left_over = false},
  });
  return type;
}

}  // namespace nivora
