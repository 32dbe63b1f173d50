// The http check type: a URL fetched by the collectors, its answer checked
// and its timings kept. Also what the json type shares with it: the block
// attributes of a web request, the headers and the URL's target and port.
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_HTTP_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_HTTP_H_

#include <span>
#include <string_view>

#include "apiclient/config/consts.h"
#include "base/error.h"
#include "nivora/schema_assembly.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

inline constexpr char checkHTTPAttr[] = "http";     // the block
inline constexpr char apiCheckTypeHTTP[] = "http";  // the bundle's "type"

// The shared declaration of the http block (built once).
const sdk::AttributePtr& schemaCheckHTTP();

base::Status checkConfigToAPIHTTP(nivoraCheck& c, const sdk::Value::List& elements);
base::Status checkAPIToStateHTTP(nivoraCheck& c, sdk::Data& d);
int hashCheckHTTP(const sdk::Value& element);

// Block attributes of a web request check, shared by http and json.
inline constexpr char checkHTTPAuthMethodAttr[] = "auth_method";
inline constexpr char checkHTTPAuthPasswordAttr[] = "auth_password";
inline constexpr char checkHTTPAuthUserAttr[] = "auth_user";
inline constexpr char checkHTTPBodyRegexpAttr[] = "body_regexp";
inline constexpr char checkHTTPCAChainAttr[] = "ca_chain";
inline constexpr char checkHTTPCertFileAttr[] = "certificate_file";
inline constexpr char checkHTTPCiphersAttr[] = "ciphers";
inline constexpr char checkHTTPCodeAttr[] = "code";
inline constexpr char checkHTTPExtractAttr[] = "extract";
inline constexpr char checkHTTPHeadersAttr[] = "headers";
inline constexpr char checkHTTPKeyFileAttr[] = "key_file";
inline constexpr char checkHTTPMethodAttr[] = "method";
inline constexpr char checkHTTPPayloadAttr[] = "payload";
inline constexpr char checkHTTPReadLimitAttr[] = "read_limit";
inline constexpr char checkHTTPURLAttr[] = "url";
inline constexpr char checkHTTPVersionAttr[] = "version";

// The descriptions of the web request attributes.
const attrDescrs& webCheckDescriptions();
// The thirteen attributes that http and json declare alike, built afresh.
attrSchemas webCheckAttributes();

// A config key and the block attribute whose text it carries.
struct webCheckTextKey {
  const char* key;
  const char* attr;
};

// The text keys that http and json share; url and http_version aside.
inline constexpr webCheckTextKey webCheckTextKeys[] = {
    {apiclient::config::AuthMethod, checkHTTPAuthMethodAttr},
    {apiclient::config::AuthPassword, checkHTTPAuthPasswordAttr},
    {apiclient::config::AuthUser, checkHTTPAuthUserAttr},
    {apiclient::config::CAChain, checkHTTPCAChainAttr},
    {apiclient::config::CertFile, checkHTTPCertFileAttr},
    {apiclient::config::Ciphers, checkHTTPCiphersAttr},
    {apiclient::config::KeyFile, checkHTTPKeyFileAttr},
    {apiclient::config::Method, checkHTTPMethodAttr},
    {apiclient::config::Payload, checkHTTPPayloadAttr},
};

// Writes each key with the element's text, the empty text included.
void webCheckTextsToAPI(nivoraCheck& c, const sdk::Value& element,
                        std::span<const webCheckTextKey> keys);

// One "header_"-key per entry of the headers map of an element.
void webCheckHeadersToAPI(nivoraCheck& c, const sdk::Value& headers);
// Writes "url", then takes the bundle's "target" from the URL's host when no
// target is set, and "port" from the URL's port when the config has none.
void webCheckURLToAPI(nivoraCheck& c, std::string_view url);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_HTTP_H_
