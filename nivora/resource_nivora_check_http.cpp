// The http check type: a URL fetched by the collectors, its answer checked
// and its timings kept.
#include "apiclient/config/consts.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/check_type_web.h"
#include "nivora/validators.h"

namespace nivora {

namespace cfg = apiclient::config;

// Describes the http block as one table: the fields of webCheckFields() joined with three that
// match the response, plus a step for each direction. On the way to the service, webCheckURLToAPI
// handles the URL; on a read, the to_state step deals with the port that comes back.
const checkType& checkTypeHTTP() {
  // Built on the first call and kept for the life of the program. An omitted "code" becomes
  // "^200$", anchored at both ends, so 200 matches while 201 marks the check bad.
  static const checkType type({
      .block = "http",
      .api_type = "http",
      .description = "HTTP check configuration",
      .hash_name = "hashCheckHTTP",
      .fields = checkFieldsWith(
          webCheckFields(),
          {
              {.attr = "body_regexp",
               .key = cfg::Body,
               .schema = checkOptionalText("body_regexp", ".+"),
               .description = "This regular expression is matched against the body of the "
                              "response. If a match is not found, the check will be marked as "
                              "\"bad."},
              {.attr = "code",
               .key = cfg::Code,
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .default_value = sdk::Value("^200$"),
                          .validate = validateRegexp("code", ".+")},
               .description = "The HTTP code that is expected. If the code received does not "
                              "match this regular expression, the check is marked as \"bad.\""},
              {.attr = "extract",
               .key = cfg::Extract,
               .schema = checkOptionalText("extract", ".+"),
               .description = "This regular expression is matched against the body of the "
                              "response globally. The first capturing match is the key and the "
                              "second capturing match is the value. Each key/value extracted is "
                              "registered as a metric for the check."},
          }),
      .to_api = webCheckURLToAPI,
      // "port" is part of the url.
      .to_state = [](nivoraCheck&, checkConfigReader& r) -> base::Status {
        // None of the fields added here holds a port, so the key is taken out of the reader rather
        // than stored: a URL naming port 8443 already carries that number in "url".
        r.drop(cfg::Port);
        return {};
      },
  });
  // Callers share this one const object, and the reference stays valid after the call.
  return type;
}

}  // namespace nivora
