#include "nivora/resource_nivora_check_http.h"

#include "apiclient/config/consts.h"
#include "base/format.h"
#include "base/url.h"
#include "nivora/check.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

sdk::AttributePtr optionalText(std::string_view name, std::string_view pattern) {
  sdk::Attribute a;
  a.type = sdk::Type::kString;
  a.optional = true;
  a.validate = validateRegexp(name, pattern);
  return sdk::makeAttribute(std::move(a));
}

sdk::AttributePtr withDefault(sdk::AttributePtr a, sdk::Value value) {
  a->default_value = std::move(value);
  return a;
}

// The text keys of http alone.
constexpr webCheckTextKey kHTTPTextKeys[] = {
    {cfg::Body, checkHTTPBodyRegexpAttr},
    {cfg::Code, checkHTTPCodeAttr},
    {cfg::Extract, checkHTTPExtractAttr},
};

const attrDescrs& httpDescriptions() {
  static const attrDescrs descriptions = [] {
    attrDescrs d = webCheckDescriptions();
    d.emplace(checkHTTPBodyRegexpAttr,
              "This regular expression is matched against the body of the response. If a match "
              "is not found, the check will be marked as \"bad.");
    d.emplace(checkHTTPCodeAttr,
              "The HTTP code that is expected. If the code received does not match this regular "
              "expression, the check is marked as \"bad.\"");
    d.emplace(checkHTTPExtractAttr,
              "This regular expression is matched against the body of the response globally. The "
              "first capturing match is the key and the second capturing match is the value. Each "
              "key/value extracted is registered as a metric for the check.");
    return d;
  }();
  return descriptions;
}

}  // namespace

const attrDescrs& webCheckDescriptions() {
  static const attrDescrs descriptions = {
      {checkHTTPAuthMethodAttr, "The HTTP Authentication method"},
      {checkHTTPAuthPasswordAttr, "The HTTP Authentication user password"},
      {checkHTTPAuthUserAttr, "The HTTP Authentication user name"},
      {checkHTTPCAChainAttr,
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)"},
      {checkHTTPCertFileAttr,
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS-enabled checks)"},
      {checkHTTPCiphersAttr, "A list of ciphers to be used in the TLS protocol (for HTTPS checks)"},
      {checkHTTPHeadersAttr, "Map of HTTP Headers to send along with HTTP Requests"},
      {checkHTTPKeyFileAttr,
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {checkHTTPMethodAttr, "The HTTP method to use"},
      {checkHTTPPayloadAttr, "The information transferred as the payload of an HTTP request"},
      {checkHTTPReadLimitAttr, "Sets an approximate limit on the data read (0 means no limit)"},
      {checkHTTPURLAttr, "The URL to use as the target of the check"},
      {checkHTTPVersionAttr, "Sets the HTTP version for the check to use"},
  };
  return descriptions;
}

attrSchemas webCheckAttributes() {
  sdk::AttributePtr password = optionalText(checkHTTPAuthPasswordAttr, "^.*");
  password->sensitive = true;

  sdk::Attribute headers;
  headers.type = sdk::Type::kMap;
  headers.elem = sdk::Type::kString;
  headers.optional = true;
  headers.validate = validateHTTPHeaders;

  sdk::Attribute read_limit;
  read_limit.type = sdk::Type::kInt;
  read_limit.optional = true;
  read_limit.validate = validateFuncs({validateIntMin(checkHTTPReadLimitAttr, 0)});

  sdk::Attribute url;
  url.type = sdk::Type::kString;
  url.required = true;
  url.validate = validateFuncs({validateHTTPURL(checkHTTPURLAttr, urlRequireScheme)});

  sdk::Attribute version;
  version.type = sdk::Type::kString;
  version.optional = true;
  version.default_value = sdk::Value("1.1");
  version.validate =
      validateStringIn(checkHTTPVersionAttr, validStringValues{"0.9", "1.0", "1.1", "2.0"});

  return attrSchemas{
      {checkHTTPAuthMethodAttr, optionalText(checkHTTPAuthMethodAttr, "^(?:Basic|Digest|Auto)$")},
      {checkHTTPAuthPasswordAttr, password},
      {checkHTTPAuthUserAttr, optionalText(checkHTTPAuthUserAttr, "[^:]+")},
      {checkHTTPCAChainAttr, optionalText(checkHTTPCAChainAttr, ".+")},
      {checkHTTPCertFileAttr, optionalText(checkHTTPCertFileAttr, ".+")},
      {checkHTTPCiphersAttr, optionalText(checkHTTPCiphersAttr, ".+")},
      {checkHTTPHeadersAttr, sdk::makeAttribute(std::move(headers))},
      {checkHTTPKeyFileAttr, optionalText(checkHTTPKeyFileAttr, ".+")},
      {checkHTTPMethodAttr,
       withDefault(optionalText(checkHTTPMethodAttr, "\\S+"), sdk::Value("GET"))},
      {checkHTTPPayloadAttr, optionalText(checkHTTPPayloadAttr, "\\S+")},
      {checkHTTPReadLimitAttr, sdk::makeAttribute(std::move(read_limit))},
      {checkHTTPURLAttr, sdk::makeAttribute(std::move(url))},
      {checkHTTPVersionAttr, sdk::makeAttribute(std::move(version))},
  };
}

const sdk::AttributePtr& schemaCheckHTTP() {
  static const sdk::AttributePtr block = [] {
    attrSchemas attrs = webCheckAttributes();
    attrs.emplace(checkHTTPBodyRegexpAttr, optionalText(checkHTTPBodyRegexpAttr, ".+"));
    attrs.emplace(checkHTTPCodeAttr,
                  withDefault(optionalText(checkHTTPCodeAttr, ".+"), sdk::Value("^200$")));
    attrs.emplace(checkHTTPExtractAttr, optionalText(checkHTTPExtractAttr, ".+"));
    return checkTypeSetBlock(httpDescriptions(), attrs,
                             sdk::SetHash{"hashCheckHTTP", hashCheckHTTP});
  }();
  return block;
}

void webCheckHeadersToAPI(nivoraCheck& c, const sdk::Value& headers) {
  for (const auto& [name, value] : headers.asMap())
    c.CheckBundle.Config[cfg::HeaderPrefix + name] = value.asString();
}

void webCheckURLToAPI(nivoraCheck& c, std::string_view url) {
  apiclient::CheckBundleConfig& config = c.CheckBundle.Config;
  config[cfg::URL] = std::string(url);

  base::Result<base::Url> u = base::parseUrl(url);
  if (!u) return;  // refused earlier by the url validator

  // The host part is split at its first ":"; a bracketed IPv6 address is
  // taken whole instead, so that its own colons are not read as a port.
  std::string host;
  std::optional<std::string> port;
  if (u->host.starts_with('[')) {
    host = u->hostname();
    if (std::string p = u->port(); !p.empty()) port = p;
  } else if (size_t colon = u->host.find(':'); colon != std::string::npos) {
    host = u->host.substr(0, colon);
    port = u->host.substr(colon + 1);
  } else {
    host = u->host;
  }

  if (c.CheckBundle.Target.empty()) c.CheckBundle.Target = host;
  if (port) {
    auto it = config.find(cfg::Port);
    if (it == config.end() || it->second.empty()) config[cfg::Port] = *port;
  }
}

void webCheckTextsToAPI(nivoraCheck& c, const sdk::Value& element,
                        std::span<const webCheckTextKey> keys) {
  for (const webCheckTextKey& k : keys)
    c.CheckBundle.Config[k.key] = element.at(k.attr).asString();
}

base::Status checkConfigToAPIHTTP(nivoraCheck& c, const sdk::Value::List& elements) {
  c.CheckBundle.Type = apiCheckTypeHTTP;
  for (const sdk::Value& e : elements) {
    webCheckTextsToAPI(c, e, webCheckTextKeys);
    webCheckTextsToAPI(c, e, kHTTPTextKeys);
    webCheckHeadersToAPI(c, e.at(checkHTTPHeadersAttr));
    c.CheckBundle.Config[cfg::ReadLimit] = base::format("%d", e.at(checkHTTPReadLimitAttr).asInt());
    webCheckURLToAPI(c, e.at(checkHTTPURLAttr).asString());
    c.CheckBundle.Config[cfg::HTTPVersion] = e.at(checkHTTPVersionAttr).asString();
  }
  return {};
}

base::Status checkAPIToStateHTTP(nivoraCheck& c, sdk::Data& d) {
  // Texts are kept even when empty.
  checkConfigReader r(c.CheckBundle.Config);
  for (const webCheckTextKey& k : webCheckTextKeys)
    r.text(k.key, k.attr);
  for (const webCheckTextKey& k : kHTTPTextKeys)
    r.text(k.key, k.attr);
  r.prefixedMap(cfg::HeaderPrefix, checkHTTPHeadersAttr);
  r.integer(cfg::ReadLimit, checkHTTPReadLimitAttr);
  r.text(cfg::URL, checkHTTPURLAttr);
  r.text(cfg::HTTPVersion, checkHTTPVersionAttr);
  r.drop(cfg::Port);  // part of the url
  if (base::Status s = r.finish(c); !s) return s;

  sdk::HashedSet block(sdk::SetHash{"hashCheckHTTP", hashCheckHTTP});
  block.add(sdk::Value(r.element()));
  return writeCheckTypeBlock(d, checkHTTPAttr, sdk::Value(std::move(block)));
}

int hashCheckHTTP(const sdk::Value& element) {
  return checkHashText(element)
      .text(checkHTTPAuthMethodAttr)
      .text(checkHTTPAuthPasswordAttr)
      .text(checkHTTPAuthUserAttr)
      .text(checkHTTPBodyRegexpAttr)
      .text(checkHTTPCAChainAttr)
      .text(checkHTTPCertFileAttr)
      .text(checkHTTPCiphersAttr)
      .text(checkHTTPCodeAttr)
      .text(checkHTTPExtractAttr)
      .textMap(checkHTTPHeadersAttr)
      .text(checkHTTPKeyFileAttr)
      .text(checkHTTPMethodAttr)
      .text(checkHTTPPayloadAttr)
      .integer(checkHTTPReadLimitAttr)
      .text(checkHTTPURLAttr)
      .text(checkHTTPVersionAttr)
      .sum();
}

}  // namespace nivora
