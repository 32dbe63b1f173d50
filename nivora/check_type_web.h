// What the web request check types (http, json) share: the thirteen fields
// they declare alike and the step that takes the bundle's target and port
// from the URL.
#ifndef NIVORA_CHECK_TYPE_WEB_H_
#define NIVORA_CHECK_TYPE_WEB_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "nivora/check_type.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

inline constexpr char checkURLAttr[] = "url";

// auth_method, auth_password, auth_user, the TLS fields, headers, method,
// payload, read_limit, url and version, with the descriptions of the web
// types.
std::vector<checkField> webCheckFields();

// The TLS fields as the web types declare them, for other types that take
// the same files and ciphers (tessaly).
enum class webTLS { kCAChain, kCertFile, kCiphers, kKeyFile };
checkField webTLSField(webTLS which);

// The host part of a check's URL, split into the host and the port it names.
struct webCheckHost {
  std::string host;
  std::optional<std::string> port;
};
// None when the URL does not parse.
std::optional<webCheckHost> webCheckHostOf(std::string_view url);

// After "url" is written: the bundle's "target" becomes the URL's host when
// no target is set, and "port" the URL's port when the config has none.
base::Status webCheckURLToAPI(nivoraCheck& c, const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_CHECK_TYPE_WEB_H_
