/*
 * Supplies the field table for web request checks and derives a bundle's target and port from the
 * configured URL. webCheckFields builds the table and draws its four TLS entries from webTLSField,
 * which can also hand them out one at a time. When a check is written, webCheckURLToAPI has
 * webCheckHostOf split the URL and uses the parts only to fill gaps, so an explicit target or port
 * must already be in the bundle for it to be respected.
 */
#include "nivora/check_type_web.h"

#include <optional>
#include <string>

#include "apiclient/config/consts.h"
#include "base/url.h"
#include "nivora/check.h"
#include "nivora/validators.h"

namespace nivora {

namespace cfg = apiclient::config;

checkField webTLSField(webTLS which) {
  // Built once, on the first call, and kept in the order of webTLS, because the enum value is the
  // index: kCiphers is 2 and picks the third entry. A new enumerator needs its entry at the same
  // position; the index is not range checked.
  static const checkField kFields[] = {
      {.attr = checkCAChainAttr,
       .key = cfg::CAChain,
       .schema = checkOptionalText(checkCAChainAttr, ".+"),
       .description = "A path to a file containing all the certificate authorities that should be "
                      "loaded to validate the remote certificate (for TLS checks)"},
      {.attr = checkCertFileAttr,
       .key = cfg::CertFile,
       .schema = checkOptionalText(checkCertFileAttr, ".+"),
       .description = "A path to a file containing the client certificate that will be presented "
                      "to the remote server (for TLS-enabled checks)"},
      {.attr = checkCiphersAttr,
       .key = cfg::Ciphers,
       .schema = checkOptionalText(checkCiphersAttr, ".+"),
       .description = "A list of ciphers to be used in the TLS protocol (for HTTPS checks)"},
      {.attr = checkKeyFileAttr,
       .key = cfg::KeyFile,
       .schema = checkOptionalText(checkKeyFileAttr, ".+"),
       .description = "A path to a file containing key to be used in conjunction with the cilent "
                      "certificate (for TLS checks)"},
  };
  // Returned by value, so a caller may adjust its copy without changing the shared table.
  return kFields[static_cast<size_t>(which)];
}

// A fresh vector is built on each call, so a type can add to or alter its list without affecting
// another type. `url` is required, while `method` and `version` default to GET and 1.1.
// `read_limit` accepts 0 but refuses negative numbers.
std::vector<checkField> webCheckFields() {
  return {
      {.attr = "auth_method",
       .key = cfg::AuthMethod,
       .schema = checkOptionalText("auth_method", "^(?:Basic|Digest|Auto)$"),
       .description = "The HTTP Authentication method"},
      {.attr = "auth_password",
       .key = cfg::AuthPassword,
       .schema = {.type = sdk::Type::kString,
                  .optional = true,
                  .sensitive = true,
                  .validate = validateRegexp("auth_password", "^.*")},
       .description = "The HTTP Authentication user password"},
      {.attr = "auth_user",
       .key = cfg::AuthUser,
       .schema = checkOptionalText("auth_user", "[^:]+"),
       .description = "The HTTP Authentication user name"},
      webTLSField(webTLS::kCAChain),
      webTLSField(webTLS::kCertFile),
      webTLSField(webTLS::kCiphers),
      {.attr = "headers",
       .key = cfg::HeaderPrefix,
       .form = checkForm::kPrefixed,
       .schema = {.type = sdk::Type::kMap,
                  .elem = sdk::Type::kString,
                  .optional = true,
                  .validate = validateHTTPHeaders},
       .description = "Map of HTTP Headers to send along with HTTP Requests"},
      webTLSField(webTLS::kKeyFile),
      {.attr = "method",
       .key = cfg::Method,
       .schema = {.type = sdk::Type::kString,
                  .optional = true,
                  .default_value = sdk::Value("GET"),
                  .validate = validateRegexp("method", "\\S+")},
       .description = "The HTTP method to use"},
      {.attr = "payload",
       .key = cfg::Payload,
       .schema = checkOptionalText("payload", "\\S+"),
       .description = "The information transferred as the payload of an HTTP request"},
      {.attr = "read_limit",
       .key = cfg::ReadLimit,
       .form = checkForm::kDecimal,
       .schema = {.type = sdk::Type::kInt,
                  .optional = true,
                  .validate = validateFuncs({validateIntMin("read_limit", 0)})},
       .description = "Sets an approximate limit on the data read (0 means no limit)"},
      {.attr = checkURLAttr,
       .key = cfg::URL,
       .schema = {.type = sdk::Type::kString,
                  .required = true,
                  .validate = validateFuncs({validateHTTPURL(checkURLAttr, urlRequireScheme)})},
       .description = "The URL to use as the target of the check"},
      {.attr = "version",
       .key = cfg::HTTPVersion,
       .schema = {.type = sdk::Type::kString,
                  .optional = true,
                  .default_value = sdk::Value("1.1"),
                  .validate =
                      validateStringIn("version", validStringValues{"0.9", "1.0", "1.1", "2.0"})},
       .description = "Sets the HTTP version for the check to use"},
  };
}

// Works on the host part alone: `example.com:8443` gives host `example.com` and port `8443`.
// Without a colon the port stays unset; no default is derived from the scheme.
std::optional<webCheckHost> webCheckHostOf(std::string_view url) {
  base::Result<base::Url> u = base::parseUrl(url);
  if (!u) return std::nullopt;

  // The host part is split at its first ":"; a bracketed IPv6 address is
  // taken whole instead, so that its own colons are not read as a port.
  webCheckHost out;
  if (u->host.starts_with('[')) {
    out.host = u->hostname();
    // The port is left unset when empty, since its presence is what makes webCheckURLToAPI write
    // to the config.
    if (std::string p = u->port(); !p.empty()) out.port = p;
  } else if (size_t colon = u->host.find(':'); colon != std::string::npos) {
    out.host = u->host.substr(0, colon);
    out.port = u->host.substr(colon + 1);
  } else {
    out.host = u->host;
  }
  return out;
}

// Explicit settings win over the URL. With no target and no port configured, a URL on
// `example.com:8443` sets the target to `example.com` and the port to `8443`; if the target is
// already `web1`, it stays and only the port is added.
base::Status webCheckURLToAPI(nivoraCheck& c, const sdk::Value& element) {
  std::optional<webCheckHost> h = webCheckHostOf(element.at(checkURLAttr).asString());
  if (!h) return {};  // refused earlier by the url validator

  if (c.CheckBundle.Target.empty()) c.CheckBundle.Target = h->host;
  if (h->port) {
    apiclient::CheckBundleConfig& config = c.CheckBundle.Config;
    auto it = config.find(cfg::Port);
    // An empty entry counts as no port and is overwritten; indexing also creates the key when it
    // is absent.
    if (it == config.end() || it->second.empty()) config[cfg::Port] = *h->port;
  }
  return {};
}

}  // namespace nivora
