/*
 * Defines the rule set group operations through the shared family macro, from one constant
 * descriptor.
 */
#include "apiclient/rule_set_group.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// labelUpdateEncoding gives update's encoding failures their own label.
constexpr Family kRuleSetGroups{.name = "rule set group",
                                .plural = "rule set groups",
                                .path = "/rule_set_group",
                                .labelUpdateEncoding = true};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(RuleSetGroup, RuleSetGroups, RuleSetGroup, kRuleSetGroups)

}  // namespace apiclient
