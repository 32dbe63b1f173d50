/*
 * Defines the rule set operations by binding the record type to its path and labels.
 */
#include "apiclient/rule_set.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kRuleSets{.name = "rule set", .plural = "rule sets", .path = "/rule_set"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(RuleSet, RuleSets, RuleSet, kRuleSets)

}  // namespace apiclient
