// The json check type: a JSON document fetched by the collectors, its values
// kept as metrics. Unlike http it sends numbers only when they are not 0 and
// keeps neither empty texts nor zeros on read.
#include "apiclient/config/consts.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/check_type_web.h"
#include "nivora/validators.h"

namespace nivora {

namespace cfg = apiclient::config;

const checkType& checkTypeJSON() {
  static const checkType type({
      .block = "json",
      .api_type = "json",
      .description = "JSON check configuration",
      .hash_name = "checkJSONConfigChecksum",
      .fields = checkFieldsWith(
          webCheckFields(),
          {
              // Written before the URL is looked at, so that a configured
              // port wins over the URL's.
              {.attr = "port",
               .key = cfg::Port,
               .form = checkForm::kDecimal,
               .schema = {.type = sdk::Type::kInt,
                          .optional = true,
                          .default_value = sdk::Value("443"),
                          .validate = validateFuncs(
                              {validateIntMin("port", 0), validateIntMax("port", 65535)})},
               .description = "Specifies the port on which the management interface can be "
                              "reached"},
          }),
      .empty = {.write_zero_numbers = false,
                .read_empty_texts = false,
                .read_zero_numbers = false,
                .hash_zero_numbers = false},
      .to_api = webCheckURLToAPI,
  });
  return type;
}

}  // namespace nivora
