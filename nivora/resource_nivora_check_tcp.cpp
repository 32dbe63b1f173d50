#include "nivora/resource_nivora_check_tcp.h"

#include <optional>
#include <string>

#include "apiclient/config/consts.h"
#include "base/format.h"
#include "base/log.h"
#include "nivora/check.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_nivora_check_http.h"
#include "nivora/schema_assembly.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

const attrDescrs& tcpDescriptions() {
  static const attrDescrs descriptions = {
      {checkTCPBannerRegexpAttr,
       "This regular expression is matched against the response banner. If a match is not "
       "found, the check will be marked as bad."},
      {checkTCPCAChainAttr,
       "A path to a file containing all the certificate authorities that should be loaded to "
       "validate the remote certificate (for TLS checks)."},
      {checkTCPCertFileAttr,
       "A path to a file containing the client certificate that will be presented to the remote "
       "server (for TLS checks)."},
      {checkTCPCiphersAttr, "A list of ciphers to be used when establishing a TLS connection"},
      {checkTCPHostAttr, "Specifies the host name or IP address to connect to for this TCP check"},
      {checkTCPKeyFileAttr,
       "A path to a file containing key to be used in conjunction with the cilent certificate "
       "(for TLS checks)"},
      {checkTCPPortAttr, "Specifies the port on which the management interface can be reached."},
      {checkTCPTLSAttr, "Upgrade TCP connection to use TLS."},
  };
  return descriptions;
}

// The text keys written before the host, then the one after it.
constexpr webCheckTextKey kTextKeysBeforeHost[] = {
    {cfg::BannerMatch, checkTCPBannerRegexpAttr},
    {cfg::CAChain, checkTCPCAChainAttr},
    {cfg::CertFile, checkTCPCertFileAttr},
    {cfg::Ciphers, checkTCPCiphersAttr},
};
constexpr webCheckTextKey kTextKeysAfterHost[] = {
    {cfg::KeyFile, checkTCPKeyFileAttr},
};

sdk::AttributePtr text(std::string_view name, bool required) {
  sdk::Attribute a;
  a.type = sdk::Type::kString;
  a.optional = !required;
  a.required = required;
  a.validate = validateRegexp(name, ".+");
  return sdk::makeAttribute(std::move(a));
}

std::string lowerASCII(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

// The texts the service may use for a bool; nothing for any other text.
std::optional<bool> parseBoolText(const std::string& text) {
  const std::string t = lowerASCII(text);
  if (t == "1" || t == "t" || t == "true" || t == "y" || t == "yes") return true;
  if (t == "0" || t == "f" || t == "false" || t == "n" || t == "no") return false;
  return std::nullopt;
}

}  // namespace

const sdk::AttributePtr& schemaCheckTCP() {
  static const sdk::AttributePtr block = [] {
    constexpr bool kRequired = true;
    sdk::Attribute port;
    port.type = sdk::Type::kInt;
    port.required = true;
    port.validate = validateFuncs(
        {validateIntMin(checkTCPPortAttr, 0), validateIntMax(checkTCPPortAttr, 65535)});

    sdk::Attribute tls;
    tls.type = sdk::Type::kBool;
    tls.optional = true;
    tls.default_value = sdk::Value(false);

    const attrSchemas attrs{
        {checkTCPBannerRegexpAttr, text(checkTCPBannerRegexpAttr, !kRequired)},
        {checkTCPCAChainAttr, text(checkTCPCAChainAttr, !kRequired)},
        {checkTCPCertFileAttr, text(checkTCPCertFileAttr, !kRequired)},
        {checkTCPCiphersAttr, text(checkTCPCiphersAttr, !kRequired)},
        {checkTCPHostAttr, text(checkTCPHostAttr, kRequired)},
        {checkTCPKeyFileAttr, text(checkTCPKeyFileAttr, !kRequired)},
        {checkTCPPortAttr, sdk::makeAttribute(std::move(port))},
        {checkTCPTLSAttr, sdk::makeAttribute(std::move(tls))},
    };
    return checkTypeSetBlock(tcpDescriptions(), attrs, sdk::SetHash{"hashCheckTCP", hashCheckTCP});
  }();
  return block;
}

base::Status checkConfigToAPITCP(nivoraCheck& c, const sdk::Value::List& elements) {
  c.CheckBundle.Type = apiCheckTypeTCP;
  apiclient::CheckBundleConfig& config = c.CheckBundle.Config;
  for (const sdk::Value& e : elements) {
    webCheckTextsToAPI(c, e, kTextKeysBeforeHost);
    // The block's host is the check's target, whatever target is configured.
    c.CheckBundle.Target = e.at(checkTCPHostAttr).asString();
    webCheckTextsToAPI(c, e, kTextKeysAfterHost);
    config[cfg::Port] = base::format("%d", e.at(checkTCPPortAttr).asInt());
    config[cfg::UseSSL] = e.at(checkTCPTLSAttr).asBool() ? "true" : "false";
  }
  return {};
}

base::Status checkAPIToStateTCP(nivoraCheck& c, sdk::Data& d) {
  // Texts are kept even when empty.
  checkConfigReader r(c.CheckBundle.Config);
  for (const webCheckTextKey& k : kTextKeysBeforeHost)
    r.text(k.key, k.attr);
  for (const webCheckTextKey& k : kTextKeysAfterHost)
    r.text(k.key, k.attr);
  r.integer(cfg::Port, checkTCPPortAttr);

  sdk::Value::Map element = r.element();
  element.insert_or_assign(checkTCPHostAttr, sdk::Value(c.CheckBundle.Target));
  if (auto it = c.CheckBundle.Config.find(cfg::UseSSL); it != c.CheckBundle.Config.end()) {
    if (std::optional<bool> tls = parseBoolText(it->second)) {
      element.insert_or_assign(checkTCPTLSAttr, sdk::Value(*tls));
      r.drop(cfg::UseSSL);
    } else {
      base::logf("PROVIDER BUG: unsupported boolean: %q for API Config Key %q", it->second,
                 cfg::UseSSL);
    }
  }

  // Keys nobody took only reach the log, one line per key.
  if (base::Status s = r.finish(c); !s) {
    for (size_t i = 0; i < r.leftovers().size(); ++i)
      base::logf("[ERROR]: %s", s.error().text);
  }

  sdk::HashedSet block(sdk::SetHash{"hashCheckTCP", hashCheckTCP});
  block.add(sdk::Value(std::move(element)));
  return writeCheckTypeBlock(d, checkTCPAttr, sdk::Value(std::move(block)));
}

int hashCheckTCP(const sdk::Value& element) {
  return checkHashText(element)
      .text(checkTCPBannerRegexpAttr)
      .text(checkTCPCAChainAttr)
      .text(checkTCPCertFileAttr)
      .text(checkTCPCiphersAttr)
      .text(checkTCPHostAttr)
      .text(checkTCPKeyFileAttr)
      .integer(checkTCPPortAttr)
      .boolean(checkTCPTLSAttr)
      .sum();
}

}  // namespace nivora
