// The json check type: a JSON document fetched by the collectors, its values
// kept as metrics. Unlike http it sends numbers only when they are not 0 and
// keeps neither empty texts nor zeros on read.
#include "apiclient/config/consts.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/check_type_web.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

constexpr char kPortAttr[] = "port";

// A port of 0 sends the URL's port, which the service then keeps: that is
// the element's stored form.
sdk::Value::Map portFromURL(sdk::Value::Map element) {
  auto port = element.find(kPortAttr);
  auto url = element.find(checkURLAttr);
  if (port == element.end() || url == element.end() || !port->second.isInt() ||
      port->second.asInt() != 0 || !url->second.isString()) {
    return element;
  }
  std::optional<webCheckHost> h = webCheckHostOf(url->second.asString());
  if (!h || !h->port) return element;
  if (base::Result<int64_t> n = base::parseInt64(*h->port)) port->second = sdk::Value(*n);
  return element;
}

}  // namespace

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
              {.attr = kPortAttr,
               .key = cfg::Port,
               .form = checkForm::kDecimal,
               .schema = {.type = sdk::Type::kInt,
                          .optional = true,
                          .default_value = sdk::Value("443"),
                          .validate = validateFuncs(
                              {validateIntMin(kPortAttr, 0), validateIntMax(kPortAttr, 65535)})},
               .description = "Specifies the port on which the management interface can be "
                              "reached"},
          }),
      .empty = {.write_zero_numbers = false,
                .read_empty_texts = false,
                .read_zero_numbers = false,
                .hash_zero_numbers = false},
      .element_state = portFromURL,
      .to_api = webCheckURLToAPI,
  });
  return type;
}

}  // namespace nivora
