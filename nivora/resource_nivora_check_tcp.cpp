// The tcp check type: a TCP connection to a host and port, optionally
// upgraded to TLS, whose banner may be matched. The host travels in the
// bundle's "target", the rest in its config; what a read cannot take only
// reaches the log.
#include "apiclient/config/consts.h"
#include "nivora/check_type.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

// Used both as the field's name and as the target's field below. The two have to stay equal,
// because the target finds its value through this name.
constexpr char kHostAttr[] = "host";

// Builds the schema of a plain text field. The name passed in goes to the validator, so it should
// be the same as the field's own attr. The pattern ".+" needs at least one character: "" does not
// match, while a single space does.
sdk::Attribute textMatching(const char* attr, bool required) {
  // Required and optional are set from one flag, so exactly one of them is true: passing false
  // gives required = false and optional = true. No default is set here.
  return {.type = sdk::Type::kString,
          .required = required,
          .optional = !required,
          .validate = validateRegexp(attr, ".+")};
}

}  // namespace

// Describes the tcp block as a table of fields, where each entry ties a block attribute to its
// config key, its text form and its schema. The host is the exception: it has no key and reaches
// the service as the target.
const checkType& checkTypeTCP() {
  // Gives the flag of textMatching a name at each call; !kRequired makes the field optional.
  constexpr bool kRequired = true;
  // Built once, on the first call. Host and port must be configured, while tls falls back to false
  // and the other texts may be left out. The port is a number in the block but travels as decimal
  // text, so 443 is sent as "443".
  static const checkType type({
      .block = "tcp",
      .api_type = "tcp",
      .description = "TCP check configuration",
      .hash_name = "hashCheckTCP",
      .fields =
          {
              {.attr = "banner_regexp",
               .key = cfg::BannerMatch,
               .schema = textMatching("banner_regexp", !kRequired),
               .description = "This regular expression is matched against the response banner. "
                              "If a match is not found, the check will be marked as bad."},
              {.attr = checkCAChainAttr,
               .key = cfg::CAChain,
               .schema = textMatching(checkCAChainAttr, !kRequired),
               .description = "A path to a file containing all the certificate authorities that "
                              "should be loaded to validate the remote certificate (for TLS "
                              "checks)."},
              {.attr = checkCertFileAttr,
               .key = cfg::CertFile,
               .schema = textMatching(checkCertFileAttr, !kRequired),
               .description = "A path to a file containing the client certificate that will be "
                              "presented to the remote server (for TLS checks)."},
              {.attr = checkCiphersAttr,
               .key = cfg::Ciphers,
               .schema = textMatching(checkCiphersAttr, !kRequired),
               .description = "A list of ciphers to be used when establishing a TLS connection"},
              // The bundle's target; see the steps below.
              {.attr = kHostAttr,
               .schema = textMatching(kHostAttr, kRequired),
               .description = "Specifies the host name or IP address to connect to for this "
                              "TCP check"},
              {.attr = checkKeyFileAttr,
               .key = cfg::KeyFile,
               .schema = textMatching(checkKeyFileAttr, !kRequired),
               .description = "A path to a file containing key to be used in conjunction with "
                              "the cilent certificate (for TLS checks)"},
              {.attr = "port",
               .key = cfg::Port,
               .form = checkForm::kDecimal,
               .schema = {.type = sdk::Type::kInt,
                          .required = true,
                          .validate = validateFuncs(
                              {validateIntMin("port", 0), validateIntMax("port", 65535)})},
               .description = "Specifies the port on which the management interface can be "
                              "reached."},
              {.attr = "tls",
               .key = cfg::UseSSL,
               .form = checkForm::kTrueFalse,
               .schema = {.type = sdk::Type::kBool,
                          .optional = true,
                          .default_value = sdk::Value(false)},
               .description = "Upgrade TCP connection to use TLS."},
          },
      .leftovers = checkLeftovers::kLogged,
      // The block's host is the check's target, whatever target is configured.
      .target = {.field = kHostAttr},
  });
  // The same const object is returned on each call, so a caller may keep the reference.
  return type;
}

}  // namespace nivora
