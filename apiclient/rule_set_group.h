// Rule set groups: formulas over the states of several rule sets that raise
// alerts of their own.
#ifndef APICLIENT_RULE_SET_GROUP_H_
#define APICLIENT_RULE_SET_GROUP_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// Which severities of one rule set count for the group's formulas.
struct RuleSetGroupCondition {
  std::optional<std::vector<std::string>> MatchingSeverities;
  std::string RuleSetCID;

  bool operator==(const RuleSetGroupCondition&) const = default;
};

struct RuleSetGroupFormula {
  nlohmann::json Expression;  // any JSON value, passed through as the service gives it
  uint32_t RaiseSeverity = 0;
  uint32_t Wait = 0;

  bool operator==(const RuleSetGroupFormula&) const = default;
};

struct RuleSetGroup {
  std::string CID;
  // Severity (1 to 5) to the contact group CIDs notified at it.
  std::optional<std::map<uint8_t, std::vector<std::string>>> ContactGroups;
  std::optional<std::vector<RuleSetGroupFormula>> Formulas;
  std::string Name;
  std::optional<std::vector<RuleSetGroupCondition>> RuleSetConditions;
  std::optional<std::vector<std::string>> Tags;

  bool operator==(const RuleSetGroup&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const RuleSetGroupCondition*) {
  using R = RuleSetGroupCondition;
  return recordFields("RuleSetGroupCondition",
      field("matching_serverities", &R::MatchingSeverities),
      field("rule_set", &R::RuleSetCID));
}

constexpr auto jsonRecord(const RuleSetGroupFormula*) {
  using R = RuleSetGroupFormula;
  return recordFields("RuleSetGroupFormula",
      field("expression", &R::Expression),
      field("raise_severity", &R::RaiseSeverity),
      field("wait", &R::Wait));
}

constexpr auto jsonRecord(const RuleSetGroup*) {
  using R = RuleSetGroup;
  return recordFields("RuleSetGroup",
      field("_cid", &R::CID, kOmitEmpty),
      field("contact_groups", &R::ContactGroups),
      field("formulas", &R::Formulas),
      field("name", &R::Name),
      field("rule_set_conditions", &R::RuleSetConditions),
      field("tags", &R::Tags));
}
// clang-format on

base::Result<RuleSetGroup> FetchRuleSetGroup(API& api, const CIDType& cid);
base::Result<std::vector<RuleSetGroup>> FetchRuleSetGroups(API& api);
base::Result<RuleSetGroup> CreateRuleSetGroup(API& api, const RuleSetGroup* cfg);
// Unlike the other families, an encoding failure is labelled "updating rule set group".
base::Result<RuleSetGroup> UpdateRuleSetGroup(API& api, const RuleSetGroup* cfg);
base::Result<bool> DeleteRuleSetGroup(API& api, const RuleSetGroup* cfg);
base::Result<bool> DeleteRuleSetGroupByCID(API& api, const CIDType& cid);
base::Result<std::vector<RuleSetGroup>> SearchRuleSetGroups(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_RULE_SET_GROUP_H_
