// The icmp_ping check type: a burst of ICMP echo requests, judged by the
// share that is answered. The service keeps its settings as numbers in text,
// the interval in milliseconds.
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_ICMP_PING_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_ICMP_PING_H_

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

inline constexpr char checkICMPPingAttr[] = "icmp_ping";     // the block
inline constexpr char apiCheckTypeICMPPing[] = "ping_icmp";  // the bundle's "type"

inline constexpr char checkICMPPingAvailabilityAttr[] = "availability";
inline constexpr char checkICMPPingCountAttr[] = "count";
inline constexpr char checkICMPPingIntervalAttr[] = "interval";

// The shared declaration of the icmp_ping block (built once).
const sdk::AttributePtr& schemaCheckICMPPing();

// Never fails; the interval has been checked by its validators.
base::Status checkConfigToAPIICMPPing(nivoraCheck& c, const sdk::Value::List& elements);
// Fails when "avail_needed", "count" or "interval" is missing or no number.
base::Status checkAPIToStateICMPPing(nivoraCheck& c, sdk::Data& d);
int hashCheckICMPPing(const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_ICMP_PING_H_
