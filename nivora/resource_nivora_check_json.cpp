#include "nivora/resource_nivora_check_json.h"

#include "apiclient/config/consts.h"
#include "base/format.h"
#include "nivora/check.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_nivora_check_http.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

const attrDescrs& jsonDescriptions() {
  static const attrDescrs descriptions = [] {
    attrDescrs d = webCheckDescriptions();
    d.emplace(checkJSONPortAttr,
              "Specifies the port on which the management interface can be reached");
    return d;
  }();
  return descriptions;
}

}  // namespace

const sdk::AttributePtr& schemaCheckJSON() {
  static const sdk::AttributePtr block = [] {
    sdk::Attribute port;
    port.type = sdk::Type::kInt;
    port.optional = true;
    port.default_value = sdk::Value("443");
    port.validate = validateFuncs(
        {validateIntMin(checkJSONPortAttr, 0), validateIntMax(checkJSONPortAttr, 65535)});

    attrSchemas attrs = webCheckAttributes();
    attrs.emplace(checkJSONPortAttr, sdk::makeAttribute(std::move(port)));
    return checkTypeSetBlock(jsonDescriptions(), attrs,
                             sdk::SetHash{"checkJSONConfigChecksum", checkJSONConfigChecksum});
  }();
  return block;
}

base::Status checkConfigToAPIJSON(nivoraCheck& c, const sdk::Value::List& elements) {
  c.CheckBundle.Type = apiCheckTypeJSON;
  apiclient::CheckBundleConfig& config = c.CheckBundle.Config;
  for (const sdk::Value& e : elements) {
    // Texts are written even when empty; the numbers only when not 0.
    const auto nonZero = [&](const char* key, const char* attr) {
      if (int64_t n = e.at(attr).asInt(); n != 0) config[key] = base::format("%d", n);
    };
    webCheckTextsToAPI(c, e, webCheckTextKeys);
    webCheckHeadersToAPI(c, e.at(checkHTTPHeadersAttr));
    // Written before the URL is looked at, so that a configured port wins
    // over the URL's.
    nonZero(cfg::Port, checkJSONPortAttr);
    nonZero(cfg::ReadLimit, checkHTTPReadLimitAttr);
    webCheckURLToAPI(c, e.at(checkHTTPURLAttr).asString());
    config[cfg::HTTPVersion] = e.at(checkHTTPVersionAttr).asString();
  }
  return {};
}

base::Status checkAPIToStateJSON(nivoraCheck& c, sdk::Data& d) {
  // Empty texts and the number 0 leave their attributes unset.
  constexpr bool kKeepEmpty = false;
  constexpr bool kSkipZero = true;
  checkConfigReader r(c.CheckBundle.Config);
  for (const webCheckTextKey& k : webCheckTextKeys)
    r.text(k.key, k.attr, kKeepEmpty);
  r.prefixedMap(cfg::HeaderPrefix, checkHTTPHeadersAttr);
  r.integer(cfg::Port, checkJSONPortAttr, kSkipZero);
  r.integer(cfg::ReadLimit, checkHTTPReadLimitAttr, kSkipZero);
  r.text(cfg::URL, checkHTTPURLAttr, kKeepEmpty);
  r.text(cfg::HTTPVersion, checkHTTPVersionAttr, kKeepEmpty);
  if (base::Status s = r.finish(c); !s) return s;

  sdk::HashedSet block(sdk::SetHash{"checkJSONConfigChecksum", checkJSONConfigChecksum});
  block.add(sdk::Value(r.element()));
  return writeCheckTypeBlock(d, checkJSONAttr, sdk::Value(std::move(block)));
}

int checkJSONConfigChecksum(const sdk::Value& element) {
  constexpr bool kSkipZero = true;
  return checkHashText(element)
      .text(checkHTTPAuthMethodAttr)
      .text(checkHTTPAuthPasswordAttr)
      .text(checkHTTPAuthUserAttr)
      .text(checkHTTPCAChainAttr)
      .text(checkHTTPCertFileAttr)
      .text(checkHTTPCiphersAttr)
      .textMap(checkHTTPHeadersAttr)
      .text(checkHTTPKeyFileAttr)
      .text(checkHTTPMethodAttr)
      .text(checkHTTPPayloadAttr)
      .integer(checkJSONPortAttr, kSkipZero)
      .integer(checkHTTPReadLimitAttr, kSkipZero)
      .text(checkHTTPURLAttr)
      .text(checkHTTPVersionAttr)
      .sum();
}

}  // namespace nivora
