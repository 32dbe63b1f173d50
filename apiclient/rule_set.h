// Rule sets: the rules that raise alerts of severity 1 to 5 on one metric of
// a check, and whom each severity notifies.
#ifndef APICLIENT_RULE_SET_H_
#define APICLIENT_RULE_SET_H_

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

// One test within RuleSet::Rules. Only the two windowing members are left out of the JSON when
// unset; the others are written even at their defaults.
struct RuleSetRule {
  std::string Criteria;  // names the test
  uint32_t Severity = 0;
  nlohmann::json Value;  // the test's operand: a text, a number, or nothing
  uint32_t Wait = 0;
  uint32_t WindowingDuration = 0;
  std::optional<std::string> WindowingFunction;

  // Memberwise, so an absent WindowingFunction differs from one holding an empty string.
  bool operator==(const RuleSetRule&) const = default;
};

struct RuleSet {
  std::string CID;
  std::string Host;
  std::string CheckCID;  // "/check/" and a number
  // Severity (1 to 5) to the contact group CIDs notified at it.
  std::optional<std::map<uint8_t, std::vector<std::string>>> ContactGroups;
  std::optional<std::string> Derive;
  std::string Filter;
  std::optional<std::string> Link;
  std::string MetricName;
  std::string MetricPattern;
  // Absent and empty are distinct here: absent is written as null, an empty list as [].
  std::optional<std::vector<std::string>> MetricTags;
  std::string MetricType;
  std::string Name;
  std::optional<std::string> Notes;
  std::optional<std::string> Parent;
  std::optional<std::vector<RuleSetRule>> Rules;
  std::optional<std::vector<std::string>> Tags;

  bool operator==(const RuleSet&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const RuleSetRule*) {
  using R = RuleSetRule;
  // A default rule encodes as {"criteria":"","severity":0,"value":null,"wait":0}.
  return recordFields("RuleSetRule",
      field("criteria", &R::Criteria),
      field("severity", &R::Severity),
      field("value", &R::Value),
      field("wait", &R::Wait),
      field("windowing_duration", &R::WindowingDuration, kOmitEmpty),
      field("windowing_function", &R::WindowingFunction, kOmitEmpty));
}

// The pointer only selects the overload by type; it has no name and is never read.
constexpr auto jsonRecord(const RuleSet*) {
  using R = RuleSet;
  // The order here is the order of the written keys. Without kOmitEmpty an absent optional becomes
  // null, so link and notes appear as null while derive and parent vanish. An empty CID is left
  // out, so a record that has none yet carries no "_cid", whereas an empty check or metric_type is
  // still written as "".
  return recordFields("RuleSet",
      field("_cid", &R::CID, kOmitEmpty),
      field("_host", &R::Host, kOmitEmpty),
      field("check", &R::CheckCID),
      field("contact_groups", &R::ContactGroups),
      field("derive", &R::Derive, kOmitEmpty),
      field("filter", &R::Filter, kOmitEmpty),
      field("link", &R::Link),
      field("metric_name", &R::MetricName, kOmitEmpty),
      field("metric_pattern", &R::MetricPattern, kOmitEmpty),
      field("metric_tags", &R::MetricTags),
      field("metric_type", &R::MetricType),
      field("name", &R::Name, kOmitEmpty),
      field("notes", &R::Notes),
      field("parent", &R::Parent, kOmitEmpty),
      field("rules", &R::Rules),
      field("tags", &R::Tags));
}
// clang-format on

base::Result<RuleSet> FetchRuleSet(API& api, const CIDType& cid);
// The definitions come from the family macro in rule_set.cpp, so these signatures must stay in
// step with what it generates.
base::Result<std::vector<RuleSet>> FetchRuleSets(API& api);
base::Result<RuleSet> CreateRuleSet(API& api, const RuleSet* cfg);
base::Result<RuleSet> UpdateRuleSet(API& api, const RuleSet* cfg);
base::Result<bool> DeleteRuleSet(API& api, const RuleSet* cfg);
base::Result<bool> DeleteRuleSetByCID(API& api, const CIDType& cid);
// Query and filter are separate optionals, so either can be passed as std::nullopt.
base::Result<std::vector<RuleSet>> SearchRuleSets(API& api,
                                                  const std::optional<SearchQueryType>& query,
                                                  const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_RULE_SET_H_
