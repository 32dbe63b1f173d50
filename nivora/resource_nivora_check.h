// The nivora_check resource: its schema, its five operations and the
// dispatch tables through which both directions reach the check types
// (nivora/check_type.h).
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_H_

#include <functional>
#include <map>
#include <string>

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

// Top-level attributes.
inline constexpr char checkActiveAttr[] = "active";
inline constexpr char checkCollectorAttr[] = "collector";
inline constexpr char checkMetricAttr[] = "metric";
inline constexpr char checkMetricLimitAttr[] = "metric_limit";
inline constexpr char checkNameAttr[] = "name";
inline constexpr char checkNotesAttr[] = "notes";
inline constexpr char checkPeriodAttr[] = "period";
inline constexpr char checkTagsAttr[] = "tags";
inline constexpr char checkTargetAttr[] = "target";
inline constexpr char checkTimeoutAttr[] = "timeout";
inline constexpr char checkTypeAttr[] = "type";
inline constexpr char checkCheckByCollectorAttr[] = "check_by_collector";
inline constexpr char checkUUIDsAttr[] = "uuids";
inline constexpr char checkChecksAttr[] = "checks";
inline constexpr char checkCreatedAttr[] = "created";
inline constexpr char checkIDAttr[] = "check_id";
inline constexpr char checkLastModifiedAttr[] = "last_modified";
inline constexpr char checkLastModifiedByAttr[] = "last_modified_by";
inline constexpr char checkReverseConnectURLsAttr[] = "reverse_connect_urls";
// The one attribute of a collector element.
inline constexpr char checkCollectorIDAttr[] = "id";

// The definition of nivora_check. The type blocks are built once and are the
// same objects in every definition.
sdk::Resource resourceCheck();

base::Status checkCreate(sdk::Data& d, const sdk::Context& meta);
base::Status checkRead(sdk::Data& d, const sdk::Context& meta);
base::Status checkUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status checkDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> checkExists(sdk::Data& d, const sdk::Context& meta);

// The second half of checkRead: sets the identifier to the fetched bundle's
// CID and writes every attribute. A collection that cannot be stored, or a
// type block that cannot be parsed, ends the write-back; the attributes
// written before it stay.
base::Status checkBundleToState(nivoraCheck& c, sdk::Data& d);

// The set hash of a metric element (metricChecksum).
int checkMetricChecksum(const sdk::Value& element);

class checkType;
// The one type block that holds an element (or a value not known yet): its
// type and its value; none or several are refused.
struct checkTypeBlock {
  const checkType* type;
  sdk::Value value;
};
base::Result<checkTypeBlock> checkTypeGiven(const sdk::Data& d);

// Runs the configuration-to-API function of the one type block that holds
// an element; none or several are refused before anything is sent.
base::Status checkConfigToAPI(nivoraCheck& c, const sdk::Data& d);
// Runs the API-to-state function of the bundle's type.
base::Status parseCheckTypeConfig(nivoraCheck& c, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_H_
