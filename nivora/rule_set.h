// The provider-side wrapper of one rule set: built from resource data or
// fetched, sent, and dropped when the operation ends.
#ifndef NIVORA_RULE_SET_H_
#define NIVORA_RULE_SET_H_

#include <string>

#include "apiclient/rule_set.h"
#include "base/error.h"
#include "nivora/provider_context.h"
#include "sdk/resource_data.h"

namespace nivora {

struct nivoraRuleSet {
  apiclient::RuleSet RuleSet;

  // Fills the record from the resource data: the rule set's own attributes,
  // the rules and the groups of the if list, the tags; then Validate.
  base::Status ParseConfig(const sdk::Data& d);
  // The first rule left without a criterion, if any.
  base::Status Validate() const;

  // Sends the record and keeps the CID the service assigned.
  base::Status Create(const providerContext& ctx);
  // Sends the record to its CID; the answer is dropped.
  base::Status Update(const providerContext& ctx);
};

// A record with the severities 1 to 5 each notifying no group, and no rules.
nivoraRuleSet newRuleSet();

// Fetches a rule set by its CID; the client's error unchanged.
// The record of d's identifier: the one the existence test of the same
// refresh kept, else fetched.
base::Result<nivoraRuleSet> loadRuleSet(const providerContext& ctx, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_RULE_SET_H_
