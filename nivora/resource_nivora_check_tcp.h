// The tcp check type: a TCP connection to a host and port, optionally
// upgraded to TLS, whose banner may be matched. The host travels in the
// bundle's "target", the rest in its config.
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_TCP_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_TCP_H_

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

inline constexpr char checkTCPAttr[] = "tcp";     // the block
inline constexpr char apiCheckTypeTCP[] = "tcp";  // the bundle's "type"

inline constexpr char checkTCPBannerRegexpAttr[] = "banner_regexp";
inline constexpr char checkTCPCAChainAttr[] = "ca_chain";
inline constexpr char checkTCPCertFileAttr[] = "certificate_file";
inline constexpr char checkTCPCiphersAttr[] = "ciphers";
inline constexpr char checkTCPHostAttr[] = "host";
inline constexpr char checkTCPKeyFileAttr[] = "key_file";
inline constexpr char checkTCPPortAttr[] = "port";
inline constexpr char checkTCPTLSAttr[] = "tls";

// The shared declaration of the tcp block (built once).
const sdk::AttributePtr& schemaCheckTCP();

// Never fails.
base::Status checkConfigToAPITCP(nivoraCheck& c, const sdk::Value::List& elements);
// Unknown keys and values that do not convert are logged; the read goes on.
base::Status checkAPIToStateTCP(nivoraCheck& c, sdk::Data& d);
int hashCheckTCP(const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_TCP_H_
