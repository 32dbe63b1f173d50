// The quelm check type: metrics computed from a query in the service's
// analytics query language. Its target is always "q._quelm".
#include "apiclient/config/consts.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {

const checkType& checkTypeQuelm() {
  static const checkType type({
      .block = "quelm",
      .api_type = "quelm",
      .description = "Quelm check configuration",
      .hash_name = "hashCheckQuelm",
      .fields =
          {
              {.attr = "query",
               .key = apiclient::config::Query,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .validate = validateRegexp("query", ".+")},
               .description = "The query definition"},
          },
      .leftovers = checkLeftovers::kKept,
      .target = {.fixed = "q._quelm"},
  });
  return type;
}

}  // namespace nivora
