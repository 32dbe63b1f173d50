/*
 * Declares the nested schema of a rule set and carries its record between configuration, service
 * and state. The schema is built from the inside out: the then and value blocks make up an if
 * element, and the if list joins the top-level attributes. Validators and conflict lists refuse
 * malformed text and contradictory criteria, and ParseConfig also runs as a configuration check.
 * Create and update send a record built from the configuration and end in the read, which rebuilds
 * the state from the loaded record, so the identifier has to be in place before that read.
 */
#include "nivora/resource_nivora_rule_set.h"

#include <string>
#include <vector>

#include "apiclient/rule_set.h"
#include "base/format.h"
#include "nivora/resource_ops.h"
#include "nivora/rule_set.h"
#include "nivora/rule_set_rules.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// The longest window the service keeps: "windowing_duration" is a 32-bit
// count of seconds.
constexpr char kMaxWindow[] = "4294967295s";

// The keys here match those of attrs in resourceRuleSet, and convertToHelperSchema receives both,
// so an attribute added to one belongs in the other. The static table is built on the first call
// and outlives the references handed out.
const attrDescrs& ruleSetDescriptions() {
  static const attrDescrs descriptions = {
      {ruleSetCheckAttr, "The CID of the check that contains the metric for this rule set"},
      {ruleSetIfAttr, "A rule to execute for this rule set"},
      {ruleSetLinkAttr, "URL to show users when this rule set is active (e.g. wiki)"},
      {ruleSetMetricNameAttr,
       "The name of the metric stream within a check to register the rule set with"},
      {ruleSetMetricTypeAttr, "The type of data flowing through the specified metric stream"},
      {ruleSetNotesAttr, "Notes describing this rule set"},
      {ruleSetParentAttr, "Parent CID that must be healthy for this rule set to be active"},
      {ruleSetTagsAttr, "Tags associated with this rule set"},
  };
  return descriptions;
}

const attrDescrs& ifDescriptions() {
  static const attrDescrs descriptions = {
      {ruleSetThenAttr, "Description of the action(s) to take when this rule set is active"},
      {ruleSetValueAttr, "Predicate that the rule set uses to evaluate a stream of metrics"},
  };
  return descriptions;
}

const attrDescrs& thenDescriptions() {
  static const attrDescrs descriptions = {
      {ruleSetAfterAttr,
       "The length of time we should wait before contacting the contact groups after this "
       "ruleset has faulted."},
      {ruleSetNotifyAttr,
       "List of contact groups to notify at the following appropriate severity if this rule set "
       "is active."},
      {ruleSetSeverityAttr, "Send a notification at this severity level."},
  };
  return descriptions;
}

const attrDescrs& valueDescriptions() {
  static const attrDescrs descriptions = {
      {ruleSetAbsentAttr,
       "Fire the rule set if there has been no data for the given metric stream over the last "
       "duration"},
      {ruleSetChangedAttr, "Boolean indicating the value has changed"},
      {ruleSetContainsAttr, "Fire the rule set if the text metric contain the following string"},
      {ruleSetMatchAttr, "Fire the rule set if the text metric exactly match the following string"},
      {ruleSetNotMatchAttr, "Fire the rule set if the text metric not match the following string"},
      {ruleSetMinValueAttr, "Fire the rule set if the numeric value less than the specified value"},
      {ruleSetNotContainAttr,
       "Fire the rule set if the text metric does not contain the following string"},
      {ruleSetMaxValueAttr,
       "Fire the rule set if the numeric value is more than the specified value"},
      {ruleSetOverAttr, "Use a derived value using a window"},
  };
  return descriptions;
}

const attrDescrs& overDescriptions() {
  static const attrDescrs descriptions = {
      {ruleSetLastAttr, "Duration over which data from the last interval is examined"},
      {ruleSetUsingAttr, "Define the window funciton to use over the last duration"},
  };
  return descriptions;
}

// A nested block of at most one element, keyed by the default hash.
sdk::AttributePtr singleSetBlock(const attrDescrs& descrs, const attrSchemas& attrs,
                                 std::vector<std::string> conflicts = {}) {
  // The limit of one applies to the then, value and over blocks alike, since they are all made
  // here. The conflicts stay empty for a block that excludes no sibling, as with then and value.
  return sdk::makeAttribute({
      .type = sdk::Type::kSet,
      .block = std::make_shared<sdk::Resource>(
          sdk::Resource{.schema = convertToHelperSchema(descrs, attrs)}),
      .optional = true,
      .max_items = 1,
      .conflicts_with = std::move(conflicts),
  });
}

// A duration attribute stored in whole seconds.
sdk::AttributePtr durationAttr(sdk::ValidateFunc validate, sdk::Value default_value = {},
                               std::vector<std::string> conflicts = {}) {
  // state_func and diff_suppress work as a pair: the first stores one spelling of a duration, the
  // second keeps another spelling of the same length from showing as a change, as with 5m and
  // 300s.
  return sdk::makeAttribute({
      .type = sdk::Type::kString,
      .optional = true,
      .default_value = std::move(default_value),
      .validate = std::move(validate),
      .state_func = normalizeTimeDurationStringToSeconds,
      .diff_suppress = suppressEquivalentTimeDurations,
      .conflicts_with = std::move(conflicts),
  });
}

// The wait does not go through durationAttr, because that helper installs the seconds normaliser,
// under which 90s would stay 90 seconds. Severity has a default and so has a value when the
// configuration gives none, while after and notify may be absent; a notify list that is given
// needs at least one entry.
sdk::AttributePtr thenBlock() {
  attrSchemas attrs{
      // The service waits in whole minutes: the state keeps the wait it will
      // read back, so that 90s settles as 60s.
      {ruleSetAfterAttr, sdk::makeAttribute({
                             .type = sdk::Type::kString,
                             .optional = true,
                             .validate = validateFuncs({validateDurationMin(ruleSetAfterAttr, "0s"),
                                                        validateRuleSetWait}),
                             .state_func = normalizeRuleSetWait,
                             .diff_suppress = suppressEquivalentTimeDurations,
                         })},
      {ruleSetNotifyAttr, sdk::makeAttribute({
                              .type = sdk::Type::kList,
                              .optional = true,
                              .validate = validateContactGroupCID(ruleSetNotifyAttr),
                              .equivalent = sameContactGroups,
                              .min_items = 1,
                          })},
      {ruleSetSeverityAttr, sdk::makeAttribute({
                                .type = sdk::Type::kInt,
                                .optional = true,
                                .default_value = sdk::Value(ruleSetDefaultSeverity),
                                .validate = validateFuncs({validateIntMax(ruleSetSeverityAttr, 5),
                                                           validateIntMin(ruleSetSeverityAttr, 0)}),
                            })},
  };
  return singleSetBlock(thenDescriptions(), attrs);
}

// Both attributes have defaults, so an over block that names neither means a window of 300s with
// average. A window above kMaxWindow is refused here, before it could overflow the 32-bit count of
// seconds.
sdk::AttributePtr overBlock(std::vector<std::string> conflicts) {
  attrSchemas attrs{
      {ruleSetLastAttr,
       durationAttr(validateFuncs({validateDurationMin(ruleSetLastAttr, "0s"),
                                   validateDurationMax(ruleSetLastAttr, kMaxWindow)}),
                    sdk::Value("300s"))},
      {ruleSetUsingAttr,
       sdk::makeAttribute({
           .type = sdk::Type::kString,
           .optional = true,
           .default_value = sdk::Value("average"),
           .validate = validateStringIn(
               ruleSetUsingAttr,
               {"average", "stddev", "derive", "derive_stddev", "counter", "counter_stddev",
                "derive_2", "derive_2_stddev", "counter_2", "counter_2_stddev"}),
       })},
  };
  return singleSetBlock(overDescriptions(), attrs, std::move(conflicts));
}

// Conflicts are declared by bare name and sit beside each other in one
// value element.
std::vector<std::string> valuePaths(std::vector<std::string_view> names) {
  // Each name becomes a path from the top of the schema, without list indexes: over gives
  // if.value.over. The names must therefore be attributes of the value block.
  std::vector<std::string> out;
  for (std::string_view name : names)
    out.push_back(std::string(ruleSetIfAttr) + "." + ruleSetValueAttr + "." + std::string(name));
  return out;
}

// The pattern needs at least one character, so an empty text is refused rather than taken as a
// criterion. The numeric bounds min_value and max_value are declared as text here too, so a bound
// of 0 is the one-character text 0 and passes.
sdk::AttributePtr textCriterion(std::string_view name, std::vector<std::string_view> conflicts) {
  return sdk::makeAttribute({
      .type = sdk::Type::kString,
      .optional = true,
      .validate = validateRegexp(name, ".+"),
      .conflicts_with = valuePaths(std::move(conflicts)),
  });
}

sdk::AttributePtr valueBlock() {
  // Each exclusion below is declared on both sides: absent lists changed, and changed lists
  // absent. Two pairs stay open, min_value with over and max_value with over, so a numeric bound
  // can be compared with a windowed value. The two bounds exclude each other, so limits of 10 and
  // 90 on one metric take two if elements. A new criterion has to be added to the list of every
  // attribute it excludes, and needs a list of its own.
  constexpr const char* A = ruleSetAbsentAttr;
  constexpr const char* Ch = ruleSetChangedAttr;
  constexpr const char* C = ruleSetContainsAttr;
  constexpr const char* M = ruleSetMatchAttr;
  constexpr const char* NM = ruleSetNotMatchAttr;
  constexpr const char* Min = ruleSetMinValueAttr;
  constexpr const char* NC = ruleSetNotContainAttr;
  constexpr const char* Max = ruleSetMaxValueAttr;
  constexpr const char* O = ruleSetOverAttr;
  attrSchemas attrs{
      {A, durationAttr(validateDurationMin(A, "70s"), {},
                       valuePaths({Ch, C, M, NM, Min, NC, Max, O}))},
      {Ch, sdk::makeAttribute({
               .type = sdk::Type::kBool,
               .optional = true,
               .conflicts_with = valuePaths({A, C, M, NM, Min, NC, Max, O}),
           })},
      {C, textCriterion(C, {A, Ch, M, NM, Min, NC, Max, O})},
      {M, textCriterion(M, {A, Ch, C, NM, Min, NC, Max, O})},
      {NM, textCriterion(NM, {A, Ch, C, M, Min, NC, Max, O})},
      {Min, textCriterion(Min, {A, Ch, C, M, NM, NC, Max})},
      {NC, textCriterion(NC, {A, Ch, C, M, NM, Min, Max, O})},
      {Max, textCriterion(Max, {A, Ch, C, M, NM, Min, NC})},
      {O, overBlock(valuePaths({A, Ch, C, M, NM, NC}))},
  };
  return singleSetBlock(valueDescriptions(), attrs);
}

sdk::AttributePtr ifBlock() {
  attrSchemas attrs{
      {ruleSetThenAttr, thenBlock()},
      {ruleSetValueAttr, valueBlock()},
  };
  // This is a list and not a set, so the rules keep their written order. At least one rule is
  // required, and validateRuleSetSeverityGroups is attached to the list as a whole rather than to
  // a single element.
  return sdk::makeAttribute({
      .type = sdk::Type::kList,
      .block = std::make_shared<sdk::Resource>(
          sdk::Resource{.schema = convertToHelperSchema(ifDescriptions(), attrs)}),
      .required = true,
      .validate = validateRuleSetSeverityGroups,
      .min_items = 1,
  });
}

// check and metric_name: given by the configuration, and replacing the rule
// set when they change.
sdk::AttributePtr replacingText(sdk::ValidateFunc validate) {
  return sdk::makeAttribute({
      .type = sdk::Type::kString,
      .required = true,
      .force_new = true,
      .validate = std::move(validate),
  });
}

sdk::AttributePtr optionalComputedText(sdk::ValidateFunc validate, sdk::StateFunc state = {}) {
  // Being optional and computed together lets a value that came from the service stand when the
  // configuration gives none, instead of planning its removal.
  return sdk::makeAttribute({
      .type = sdk::Type::kString,
      .optional = true,
      .computed = true,
      .validate = std::move(validate),
      .state_func = std::move(state),
  });
}

constexpr char kStoreError[] = "Unable to store rule set %q attribute: {{err}}";
constexpr char kResourceName[] = "rule set";

}  // namespace

sdk::Resource resourceRuleSet() {
  // The patterns are anchored at both ends: /check/12 passes and /check/ does not, a metric name
  // must be free of whitespace, and parent takes digits, an underscore and word characters, as in
  // 12_ab, with no path in front. A link may be empty, but otherwise needs a scheme.
  attrSchemas attrs{
      {ruleSetCheckAttr, replacingText(validateRegexp(ruleSetCheckAttr, "^(/check/(.+))$"))},
      {ruleSetIfAttr, ifBlock()},
      {ruleSetLinkAttr,
       optionalComputedText(validateHTTPURL(ruleSetLinkAttr, urlRequireScheme | urlAllowEmpty))},
      {ruleSetMetricNameAttr, replacingText(validateRegexp(ruleSetMetricNameAttr, "^[\\S]+$"))},
      {ruleSetMetricTypeAttr,
       sdk::makeAttribute({
           .type = sdk::Type::kString,
           .optional = true,
           .default_value = sdk::Value(ruleSetMetricTypeNumeric),
           .validate = validateStringIn(ruleSetMetricTypeAttr,
                                        {ruleSetMetricTypeNumeric, ruleSetMetricTypeText}),
       })},
      {ruleSetNotesAttr, optionalComputedText({}, suppressWhitespace)},
      {ruleSetParentAttr,
       optionalComputedText(validateRegexp(ruleSetParentAttr, "^[\\d]+_[\\d\\w]+$"),
                            suppressWhitespace)},
      {ruleSetTagsAttr, tagMakeConfigSchema(ruleSetTagsAttr)},
  };

  // A look-up matches on check and metric_name, the same two attributes whose change forces a
  // replacement. The configuration check fills a record that is then thrown away, so ParseConfig
  // can refuse a configuration without anything being sent.
  return makeResource(
      convertToHelperSchema(ruleSetDescriptions(), attrs),
      {.create = ruleSetCreate,
       .read = ruleSetRead,
       .update = ruleSetUpdate,
       .del = ruleSetDelete,
       .exists = ruleSetExists,
       .importer = sdk::Importer{.state = importStatePassthroughUnescape},
       .look_up = lookUpBy<apiclient::RuleSet>(
           kResourceName, "rule sets", apiclient::SearchRuleSets,
           {{ruleSetCheckAttr, "f_check", &apiclient::RuleSet::CheckCID},
            {ruleSetMetricNameAttr, "f_metric_name", &apiclient::RuleSet::MetricName}}),
       .check_config =
           refusedAtBuild([](const sdk::Data& d) { return newRuleSet().ParseConfig(d); })});
}

base::Status ruleSetCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResourceName);
  if (!ctx) return base::fail(ctx.error());

  nivoraRuleSet r = newRuleSet();
  if (base::Status s = r.ParseConfig(d); !s) {
    return base::fail(
        base::wrapf("error parsing rule set schema during create: {{err}}", s.error()));
  }
  if (base::Status s = r.Create(**ctx); !s)
    return base::fail(base::wrapf("error creating rule set: {{err}}", s.error()));

  // The identifier is set before the read because the load takes it from d. This function does not
  // clear it if the read fails, so the rule set just created stays tracked.
  d.setId(r.RuleSet.CID);
  return ruleSetRead(d, meta);
}

base::Status ruleSetRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResourceName);
  if (!ctx) return base::fail(ctx.error());

  base::Result<nivoraRuleSet> loaded = loadRuleSet(**ctx, d);
  if (!loaded) return base::fail(loaded.error());
  const apiclient::RuleSet& rs = loaded->RuleSet;
  d.setId(rs.CID);

  // Every rule is converted before anything is written.
  base::Result<sdk::Value::List> ifs = ruleSetRulesToState(rs, d.get(ruleSetIfAttr).asList());
  // The conversion is given the if list already in d along with the loaded rules. A rule that
  // cannot be converted ends the read here, with the identifier set but no attribute rewritten.
  if (!ifs) return base::fail(ifs.error());

  // Scalars are written best effort; a collection that cannot be stored ends
  // the read.
  (void)d.set(ruleSetCheckAttr, rs.CheckCID);
  // The converted list is moved into the value, so ifs must not be used after this. A failure here
  // leaves the attributes below unwritten, tags included.
  if (base::Status s = storeAttribute(d, ruleSetIfAttr, sdk::Value(std::move(*ifs)), kStoreError);
      !s) {
    return s;
  }
  (void)d.set(ruleSetLinkAttr, indirect(rs.Link));
  (void)d.set(ruleSetMetricNameAttr, rs.MetricName);
  (void)d.set(ruleSetMetricTypeAttr, rs.MetricType);
  (void)d.set(ruleSetNotesAttr, indirect(rs.Notes));
  (void)d.set(ruleSetParentAttr, indirect(rs.Parent));
  return storeAttribute(d, ruleSetTagsAttr, sdk::Value(tagsToState(apiToTags(rs.Tags))),
                        kStoreError);
}

base::Status ruleSetUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResourceName);
  if (!ctx) return base::fail(ctx.error());

  nivoraRuleSet r = newRuleSet();
  if (base::Status s = r.ParseConfig(d); !s) return s;
  // ParseConfig filled a fresh record, and the schema has no CID attribute, so the identifier in d
  // is what ties the update to the existing rule set.
  r.RuleSet.CID = d.id();
  if (base::Status s = r.Update(**ctx); !s)
    return base::fail(base::wrapf("unable to update rule set %q: {{err}}", s.error(), d.id()));
  return ruleSetRead(d, meta);
}

base::Status ruleSetDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResourceName);
  if (!ctx) return base::fail(ctx.error());

  // Only a failed call counts as an error; the bool in the answer is not examined. The identifier
  // is cleared after this test, so a failed deletion leaves the rule set tracked.
  if (base::Result<bool> r = apiclient::DeleteRuleSetByCID(*(*ctx)->client, d.id()); !r)
    return base::fail(base::wrapf("unable to delete rule set %q: {{err}}", r.error(), d.id()));
  d.setId("");
  return {};
}

base::Result<bool> ruleSetExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResourceName);
  if (!ctx) return base::fail(ctx.error());

  base::Result<apiclient::RuleSet> r = apiclient::FetchRuleSet(*(*ctx)->client, d.id());
  if (!r) return base::fail(r.error());
  // The fetched record is handed over together with d, so that a read in the same refresh can use
  // it in place of a second fetch.
  return keepIfFound(d, std::move(*r));
}

}  // namespace nivora
