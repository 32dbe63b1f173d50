// The nivora_rule_set resource: the alerting rules attached to one metric of
// one check, its schema and its five operations.
#ifndef NIVORA_RESOURCE_NIVORA_RULE_SET_H_
#define NIVORA_RESOURCE_NIVORA_RULE_SET_H_

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// Top-level attributes.
inline constexpr char ruleSetCheckAttr[] = "check";
inline constexpr char ruleSetIfAttr[] = "if";
inline constexpr char ruleSetLinkAttr[] = "link";
inline constexpr char ruleSetMetricNameAttr[] = "metric_name";
inline constexpr char ruleSetMetricTypeAttr[] = "metric_type";
inline constexpr char ruleSetNotesAttr[] = "notes";
inline constexpr char ruleSetParentAttr[] = "parent";
inline constexpr char ruleSetTagsAttr[] = "tags";
// An if element.
inline constexpr char ruleSetThenAttr[] = "then";
inline constexpr char ruleSetValueAttr[] = "value";
// A then element.
inline constexpr char ruleSetAfterAttr[] = "after";
inline constexpr char ruleSetNotifyAttr[] = "notify";
inline constexpr char ruleSetSeverityAttr[] = "severity";
// A value element: the criteria and the window.
inline constexpr char ruleSetAbsentAttr[] = "absent";
inline constexpr char ruleSetChangedAttr[] = "changed";
inline constexpr char ruleSetContainsAttr[] = "contains";
inline constexpr char ruleSetMatchAttr[] = "match";
inline constexpr char ruleSetNotMatchAttr[] = "not_match";
inline constexpr char ruleSetMinValueAttr[] = "min_value";
inline constexpr char ruleSetNotContainAttr[] = "not_contain";
inline constexpr char ruleSetMaxValueAttr[] = "max_value";
inline constexpr char ruleSetOverAttr[] = "over";
// An over element.
inline constexpr char ruleSetLastAttr[] = "last";
inline constexpr char ruleSetUsingAttr[] = "using";

// Metric types of a rule set.
inline constexpr char ruleSetMetricTypeNumeric[] = "numeric";
inline constexpr char ruleSetMetricTypeText[] = "text";

sdk::Resource resourceRuleSet();

base::Status ruleSetCreate(sdk::Data& d, const sdk::Context& meta);
base::Status ruleSetRead(sdk::Data& d, const sdk::Context& meta);
base::Status ruleSetUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status ruleSetDelete(sdk::Data& d, const sdk::Context& meta);
// Every fetch error comes back as an error, a 404 answer included, so a rule
// set removed outside the host is reported rather than planned anew.
base::Result<bool> ruleSetExists(sdk::Data& d, const sdk::Context& meta);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_RULE_SET_H_
