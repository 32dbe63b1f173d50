// The rules of a rule set, both ways: the if list of the configuration into
// the record's rules and its per-severity contact groups, and a fetched
// record back into the if list; the criteria vocabulary; the hashes of the
// sets built on read; the state form and checks of the wait.
#ifndef NIVORA_RULE_SET_RULES_H_
#define NIVORA_RULE_SET_RULES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apiclient/rule_set.h"
#include "base/error.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

// What a criterion compares the metric with, as the rule's "value" holds it.
enum class ruleSetOperand {
  kSeconds,  // a duration, sent as a JSON number of seconds
  kNone,     // nothing: null
  kText,     // the configured text as a JSON string
};

// One criterion: the value attribute that names it, the metric types for
// which that attribute counts, and its API name.
struct ruleSetCriterion {
  std::string_view attr;
  std::string_view api;
  bool numeric = false;
  bool text = false;
  ruleSetOperand operand = ruleSetOperand::kText;
};

// The vocabulary, in the order in which ParseConfig looks for a set attribute.
std::span<const ruleSetCriterion> ruleSetCriteria();

// The severity of a then element that leaves it out.
inline constexpr int64_t ruleSetDefaultSeverity = 1;

// Fills the record's "rules" and "contact_groups" from the if elements (the
// maps resource data hands out), in list order. The record's contact groups
// start as newRuleSet leaves them.
base::Status ruleSetRulesFromConfig(const sdk::Value::List& ifs, std::string_view metric_type,
                                    apiclient::RuleSet& rs);

// The if list of a fetched record, one element per rule in the service's
// order. current is the if list the resource data holds (the configuration
// during create and update, the state on refresh): where the service's groups
// of a severity are exactly the groups the current rules of that severity
// name, each rule keeps its own list, and a rule that has no then element
// and nothing to notify gets none.
base::Result<sdk::Value::List> ruleSetRulesToState(const apiclient::RuleSet& rs,
                                                   const sdk::Value::List& current);

// Equivalence of two notify lists: the service keeps one entry per group in
// its own order, so lists naming the same groups are the same. An unknown
// element is never equivalent.
bool sameContactGroups(const sdk::Value& stored, const sdk::Value& planned);

// Set hashes of the elements built on read.
int ruleSetThenChecksum(const sdk::Value& element);
int ruleSetValueChecksum(const sdk::Value& element);
int ruleSetValueOverChecksum(const sdk::Value& element);

// State function of after: the wait as the service keeps it, whole minutes
// written as seconds ("90s" gives "60s"), and "" under a minute.
std::string normalizeRuleSetWait(const sdk::Value& value);
// Validator of after, run once the text is known to be a duration of at
// least 0s: warns when the service will drop seconds from it.
sdk::ValidateResult validateRuleSetWait(const sdk::Value& value, std::string_view path);
// Validator of the if list: warns about rules of one severity that name
// different contact groups, since each of them notifies all of those groups.
sdk::ValidateResult validateRuleSetSeverityGroups(const sdk::Value& ifs, std::string_view path);

}  // namespace nivora

#endif  // NIVORA_RULE_SET_RULES_H_
