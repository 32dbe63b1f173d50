/*
 * Moves one rule set between the resource data and the service. newRuleSet gives the starting
 * record, ParseConfig fills and validates it, and Create or Update sends it;
 * ruleSetRulesFromConfig translates the rules. loadRuleSet is the way back, from the service to a
 * record.
 */
#include "nivora/rule_set.h"

#include "base/format.h"
#include "nivora/resource_nivora_rule_set.h"
#include "nivora/resource_ops.h"
#include "nivora/rule_set_rules.h"
#include "nivora/utils.h"

namespace nivora {

nivoraRuleSet newRuleSet() {
  nivoraRuleSet r;
  // Gives each severity an entry even when no rule notifies at it; ruleSetRulesFromConfig appends
  // to these lists.
  r.RuleSet.ContactGroups.emplace();
  for (uint8_t severity = 1; severity <= 5; ++severity)
    (*r.RuleSet.ContactGroups)[severity] = {};
  r.RuleSet.Rules.emplace();
  return r;
}

base::Status nivoraRuleSet::ParseConfig(const sdk::Data& d) {
  apiclient::RuleSet& rs = RuleSet;
  rs.CheckCID = d.get(ruleSetCheckAttr).asString();
  if (auto v = d.getIfSet(ruleSetLinkAttr)) rs.Link = v->asString();
  rs.MetricType = d.get(ruleSetMetricTypeAttr).asString();
  if (auto v = d.getIfSet(ruleSetNotesAttr)) rs.Notes = v->asString();
  if (auto v = d.getIfSet(ruleSetParentAttr)) rs.Parent = v->asString();
  rs.MetricName = d.get(ruleSetMetricNameAttr).asString();

  // Takes rs.MetricType, so this has to follow its assignment; Validate in turn needs the rules
  // stored here.
  if (base::Status s = ruleSetRulesFromConfig(d.get(ruleSetIfAttr).asList(), rs.MetricType, rs);
      !s) {
    return s;
  }

  if (auto v = d.getIfSet(ruleSetTagsAttr)) rs.Tags = textsOf(*v);
  return Validate();
}

base::Status nivoraRuleSet::Validate() const {
  if (!RuleSet.Rules) return {};
  for (size_t i = 0; i < RuleSet.Rules->size(); ++i) {
    if ((*RuleSet.Rules)[i].Criteria.empty()) {
      return base::fail(
          base::format("rule %d for check ID %s has an empty criteria", i, RuleSet.CheckCID));
    }
  }
  return {};
}

base::Status nivoraRuleSet::Create(const providerContext& ctx) {
  base::Result<apiclient::RuleSet> created = apiclient::CreateRuleSet(*ctx.client, &RuleSet);
  if (!created) return base::fail(created.error());
  // Only the CID is taken from the answer; the other fields stay as configured.
  RuleSet.CID = created->CID;
  return {};
}

base::Status nivoraRuleSet::Update(const providerContext& ctx) {
  // ParseConfig fills no CID, so the record must have been given one before this call.
  base::Result<apiclient::RuleSet> updated = apiclient::UpdateRuleSet(*ctx.client, &RuleSet);
  if (!updated) {
    return base::fail(
        base::wrapf("Unable to update rule set %s: {{err}}", updated.error(), RuleSet.CID));
  }
  return {};
}

base::Result<nivoraRuleSet> loadRuleSet(const providerContext& ctx, sdk::Data& d) {
  base::Result<apiclient::RuleSet> fetched = fetchedOr<apiclient::RuleSet>(
      d, [&] { return apiclient::FetchRuleSet(*ctx.client, d.id()); });
  if (!fetched) return base::fail(fetched.error());
  nivoraRuleSet r;
  r.RuleSet = std::move(*fetched);
  return r;
}

}  // namespace nivora
