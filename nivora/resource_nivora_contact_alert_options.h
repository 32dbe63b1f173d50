// The alert options of a contact group: per severity (1 to 5) a reminder
// interval and an escalation to another group. The record holds them in five
// slots each; the configuration in alert_option elements, one per severity.
#ifndef NIVORA_RESOURCE_NIVORA_CONTACT_ALERT_OPTIONS_H_
#define NIVORA_RESOURCE_NIVORA_CONTACT_ALERT_OPTIONS_H_

#include <cstdint>
#include <string_view>

#include "apiclient/contact_group.h"
#include "base/error.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

inline constexpr char contactAlertOptionAttr[] = "alert_option";
inline constexpr char contactEscalateAfterAttr[] = "escalate_after";
inline constexpr char contactEscalateToAttr[] = "escalate_to";
inline constexpr char contactReminderAttr[] = "reminder";
inline constexpr char contactSeverityAttr[] = "severity";

inline constexpr int contactSeverities = 5;

// The longest duration the record's 32-bit second counts hold.
inline constexpr char contactMaxDuration[] = "4294967295s";

// A duration text as the record's whole seconds: unparsable text counts as
// zero; a length the record cannot hold is refused, naming the attribute.
base::Result<uint32_t> contactDurationSeconds(std::string_view attr, std::string_view text);

// An optional duration attribute of a contact group: at least the minimum, at
// most what the record holds, stored and compared as whole seconds.
sdk::AttributePtr contactDurationAttr(std::string_view name, std::string_view minimum);

// The declaration of the alert_option block.
sdk::AttributePtr contactAlertOptionBlock();

// Fills the reminder and escalation slots from the elements in their order;
// a later element of a severity overrides what an earlier one set.
base::Status contactAlertOptionsToAPI(const sdk::Value::List& elements,
                                      apiclient::ContactGroup& cg);

// Checks reminders against the aggregation window and that every escalation
// has both its settings.
base::Status validateContactGroup(const apiclient::ContactGroup& cg);

// The alert_option elements of a fetched record, in severity order.
sdk::Value::List contactGroupAlertOptionsToState(const apiclient::ContactGroup& cg);

// What the read stores: per severity, the current elements that the record's
// slot agrees with, as they stand (a "0s" reminder and an element holding only
// its severity read back as nothing otherwise); else what the record holds.
sdk::Value::List settleAlertOptions(const apiclient::ContactGroup& cg, const sdk::Value& current);

// The set hash of an alert_option element.
int contactGroupAlertOptionsChecksum(const sdk::Value& element);

// Validator of the whole block: a warning for each two elements of one
// severity, which fill one slot, so that the earlier one's settings are lost.
sdk::ValidateResult validateAlertOptionSeverities(const sdk::Value& elements,
                                                  std::string_view path);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CONTACT_ALERT_OPTIONS_H_
