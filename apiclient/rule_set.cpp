#include "apiclient/rule_set.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kRuleSets{.name = "rule set", .plural = "rule sets", .path = "/rule_set"};

}  // namespace

base::Result<RuleSet> FetchRuleSet(API& api, const CIDType& cid) {
  return family::fetch<RuleSet>(api, kRuleSets, cid);
}

base::Result<std::vector<RuleSet>> FetchRuleSets(API& api) {
  return family::fetchAll<RuleSet>(api, kRuleSets);
}

base::Result<RuleSet> CreateRuleSet(API& api, const RuleSet* cfg) {
  return family::create(api, kRuleSets, cfg);
}

base::Result<RuleSet> UpdateRuleSet(API& api, const RuleSet* cfg) {
  return family::update(api, kRuleSets, cfg);
}

base::Result<bool> DeleteRuleSet(API& api, const RuleSet* cfg) {
  return family::deleteRecord(api, kRuleSets, cfg);
}

base::Result<bool> DeleteRuleSetByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kRuleSets, cid);
}

base::Result<std::vector<RuleSet>> SearchRuleSets(API& api,
                                                  const std::optional<SearchQueryType>& query,
                                                  const std::optional<SearchFilterType>& filter) {
  return family::search<RuleSet>(api, kRuleSets, query, filter);
}

}  // namespace apiclient
