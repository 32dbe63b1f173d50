/*
 * Translates the if list of a rule set into the record's rules and contact groups, and a fetched
 * record back into an if list. Toward the service, thenToRule and valueToRule each handle one
 * block of an element; on the way back, ruleToState joins the results of operandToState and
 * thenToState. Both directions use kCriteria. Contact groups belong to a severity and not to a
 * rule, which is why the read compares them with the current if list and a validator warns about
 * rules that share a severity. The checksums are the hashes of the sets built on read.
 */
#include "nivora/rule_set_rules.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "apiclient/record_codec.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/parse.h"
#include "base/sethash.h"
#include "nivora/resource_nivora_rule_set.h"
#include "nivora/utils.h"
#include "sdk/hashed_set.h"

namespace nivora {
namespace {

using Operand = ruleSetOperand;

// The order decides: valueToRule takes the first set attribute that counts for the metric type, so
// of a min value and a max value set together only the min value is sent. Rows without an operand
// use kText, so these two are sent as JSON strings. criterionNamed searches the same rows by api,
// so each API name has to stay unique.
constexpr ruleSetCriterion kCriteria[] = {
    {.attr = ruleSetAbsentAttr,
     .api = "on absence",
     .numeric = true,
     .text = true,
     .operand = Operand::kSeconds},
    {.attr = ruleSetChangedAttr,
     .api = "on change",
     .numeric = true,
     .text = true,
     .operand = Operand::kNone},
    {.attr = ruleSetContainsAttr, .api = "contains", .text = true},
    {.attr = ruleSetMatchAttr, .api = "match", .text = true},
    {.attr = ruleSetNotMatchAttr, .api = "does not match", .text = true},
    {.attr = ruleSetNotContainAttr, .api = "does not contain", .text = true},
    {.attr = ruleSetMinValueAttr, .api = "min value", .numeric = true},
    {.attr = ruleSetMaxValueAttr, .api = "max value", .numeric = true},
};

constexpr int64_t kMaxUint32 = std::numeric_limits<uint32_t>::max();

// The one element of a nested block of at most one, if it is there.
std::optional<sdk::Value> onlyElement(const sdk::Value& element, std::string_view block) {
  sdk::Value::List items = element.at(block).items();
  if (items.empty()) return std::nullopt;
  return items.front();
}

// A configured duration as a whole count of units that the service keeps in
// 32 bits; anything outside would wrap.
base::Result<uint32_t> durationCount(base::Duration d, base::Duration unit, std::string_view attr,
                                     std::string_view text, std::string_view key,
                                     std::string_view unit_name) {
  // The division drops the remainder: 90s in minutes gives 1. The sign is tested on d and not on
  // n, since -30s in minutes gives 0 and would pass.
  const int64_t n = d / unit;
  if (d < 0 || n > kMaxUint32) {
    return base::fail(base::format(
        "%q duration %q is out of range: the service keeps %q as whole %s from 0 to %d", attr, text,
        key, unit_name, kMaxUint32));
  }
  return static_cast<uint32_t>(n);
}

// The severity must be stored before the groups, because it picks the list they go to. Groups add
// up over the rules: if rule 0 notifies A and rule 1 notifies A and B, both at severity 2, the
// list of severity 2 becomes A, B, and the second A is skipped.
base::Status thenToRule(const sdk::Value& then, apiclient::RuleSet& rs,
                        apiclient::RuleSetRule& rule) {
  if (const std::string& after = then.at(ruleSetAfterAttr).asString(); !after.empty()) {
    base::Result<base::Duration> d = base::parseDuration(after);
    if (!d) {
      return base::fail(base::wrapf("unable to parse %q duration %q: {{err}}", d.error(),
                                    ruleSetAfterAttr, after));
    }
    base::Result<uint32_t> wait =
        durationCount(*d, base::kMinute, ruleSetAfterAttr, after, "wait", "minutes");
    if (!wait) return base::fail(wait.error());
    rule.Wait = *wait;
  }
  rule.Severity = static_cast<uint32_t>(then.at(ruleSetSeverityAttr).asInt());

  for (const sdk::Value& cid : then.at(ruleSetNotifyAttr).items()) {
    if (!rs.ContactGroups) rs.ContactGroups.emplace();
    std::vector<std::string>& list = (*rs.ContactGroups)[static_cast<uint8_t>(rule.Severity)];
    if (std::find(list.begin(), list.end(), cid.asString()) == list.end())
      list.push_back(cid.asString());
  }
  return {};
}

// The configured attribute of a criterion, when it is set.
std::optional<nlohmann::json> operandOf(const ruleSetCriterion& c, const sdk::Value& v) {
  // An empty result means that the attribute is not set, and valueToRule tries the next one. JSON
  // null is different: the attribute is set and has no operand.
  switch (c.operand) {
    case Operand::kNone:
      if (!v.asBool()) return std::nullopt;
      return nlohmann::json(nullptr);
    case Operand::kSeconds: {
      if (v.asString().empty()) return std::nullopt;
      // A text that does not parse counts as no time at all.
      base::Result<base::Duration> d = base::parseDuration(v.asString());
      // Divided as a double to keep fractions: "1500ms" gives 1.5.
      const double seconds = d ? static_cast<double>(*d) / base::kSecond : 0.0;
      return nlohmann::json(seconds);
    }
    case Operand::kText:
      if (v.asString().empty()) return std::nullopt;
      return nlohmann::json(v.asString());
  }
  return std::nullopt;
}

// Takes at most one criterion from the value element. When no attribute that counts for the metric
// type is set, Criteria stays untouched, and nivoraRuleSet::Validate reports a rule whose criteria
// is empty.
base::Status valueToRule(const sdk::Value& value, std::string_view metric_type,
                         apiclient::RuleSetRule& rule) {
  const bool numeric = metric_type == ruleSetMetricTypeNumeric;
  if (!numeric && metric_type != ruleSetMetricTypeText) {
    return base::fail(
        base::format("PROVIDER BUG: unsupported rule set metric type: %q", metric_type));
  }
  for (const ruleSetCriterion& c : kCriteria) {
    if (!(numeric ? c.numeric : c.text)) continue;
    std::optional<nlohmann::json> operand = operandOf(c, value.at(c.attr));
    if (!operand) continue;
    rule.Criteria = c.api;
    rule.Value = std::move(*operand);
    break;
  }

  // The window is read whichever criterion was chosen. A last of "5m" is stored as 300, and a set
  // WindowingFunction is what tells ruleToState that the rule has a window.
  if (std::optional<sdk::Value> over = onlyElement(value, ruleSetOverAttr)) {
    const std::string& last = over->at(ruleSetLastAttr).asString();
    base::Result<base::Duration> d = base::parseDuration(last);
    if (!d)
      return base::fail(base::wrapf("unable to parse duration %s attribute", d.error(), "last"));
    base::Result<uint32_t> seconds =
        durationCount(*d, base::kSecond, ruleSetLastAttr, last, "windowing_duration", "seconds");
    if (!seconds) return base::fail(seconds.error());
    rule.WindowingDuration = *seconds;
    rule.WindowingFunction = over->at(ruleSetUsingAttr).asString();
  }
  return {};
}

// A criterion by its API name.
const ruleSetCriterion* criterionNamed(std::string_view api) {
  for (const ruleSetCriterion& c : kCriteria) {
    if (c.api == api) return &c;
  }
  return nullptr;
}

// A JSON value as the client writes it (90 and not 90.0: the decoder takes
// every number as a float).
std::string jsonText(const nlohmann::json& v) {
  return apiclient::encode(v).value_or(
      v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A number, or a text that is one.
std::optional<double> numberIn(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  base::Result<double> n = base::parseFloat64(v.get_ref<const std::string&>());
  if (!n) return std::nullopt;
  return *n;
}

// The value attribute of a rule read back. Rules that this provider wrote
// carry what the vocabulary says; others are read where a form exists.
base::Result<sdk::Value> operandToState(const ruleSetCriterion& c, const apiclient::RuleSetRule& r,
                                        size_t index, const apiclient::RuleSet& rs) {
  switch (c.operand) {
    case Operand::kNone:
      return sdk::Value(true);
    case Operand::kSeconds: {
      std::optional<double> seconds = numberIn(r.Value);
      // Starts as a failure so that a value that is no number and one the duration parser refuses
      // end in the same error; this text itself is not reported.
      base::Result<base::Duration> d = base::fail("not a number");
      if (seconds) d = base::parseDuration(base::format("%fs", *seconds));
      if (!d) {
        return base::fail(
            base::format("rule %d for check ID %s has an %q value that is not a number of "
                         "seconds: %s",
                         index, rs.CheckCID, c.api, jsonText(r.Value)));
      }
      // Whole seconds are written: 90 gives "90s", and 1.5 gives "1s".
      return sdk::Value(base::format("%ds", *d / base::kSecond));
    }
    case Operand::kText:
      if (r.Value.is_string()) return sdk::Value(r.Value.get<std::string>());
      if (r.Value.is_number()) return sdk::Value(jsonText(r.Value));
      return base::fail(
          base::format("rule %d for check ID %s has a %q value that is neither a "
                       "text nor a number: %s",
                       index, rs.CheckCID, c.api, jsonText(r.Value)));
  }
  return base::fail("PROVIDER BUG: unknown operand");
}

// What the current if list says of one rule's then element.
struct CurrentThen {
  bool present = false;
  int64_t severity = 0;
  sdk::Value::List notify;
};

std::vector<CurrentThen> currentThens(const sdk::Value::List& current) {
  std::vector<CurrentThen> out;
  for (const sdk::Value& element : current) {
    CurrentThen t;
    if (std::optional<sdk::Value> then = onlyElement(element, ruleSetThenAttr)) {
      t.present = true;
      t.severity = then->at(ruleSetSeverityAttr).asInt();
      t.notify = then->at(ruleSetNotifyAttr).items();
    }
    // An element without a then still adds an entry, so that positions here stay equal to rule
    // indexes in thenToState.
    out.push_back(std::move(t));
  }
  return out;
}

// Every group that the current rules of a severity name.
std::set<std::string> currentGroups(const std::vector<CurrentThen>& thens, int64_t severity) {
  std::set<std::string> out;
  for (const CurrentThen& t : thens) {
    if (t.severity != severity) continue;
    for (const sdk::Value& cid : t.notify)
      out.insert(cid.asString());
  }
  return out;
}

// The then element of rule index, or nothing where none is to be written.
std::optional<sdk::Value::Map> thenToState(const apiclient::RuleSet& rs, size_t index,
                                           const std::vector<CurrentThen>& thens) {
  const apiclient::RuleSetRule& r = (*rs.Rules)[index];
  // The service may return more rules than the current list holds; those have no current entry.
  const CurrentThen* current = index < thens.size() ? &thens[index] : nullptr;

  std::optional<std::vector<std::string>> groups;
  // The map's keys are 8 bits wide; without the range test a severity of 257 would wrap to 1 and
  // take that severity's groups.
  if (rs.ContactGroups && r.Severity <= std::numeric_limits<uint8_t>::max()) {
    auto it = rs.ContactGroups->find(static_cast<uint8_t>(r.Severity));
    if (it != rs.ContactGroups->end()) groups = it->second;
  }
  const bool has_groups = groups && !groups->empty();
  // A then that the current rule has is kept even when the record holds only zeros and no groups,
  // so that it does not vanish from the state.
  if (r.Severity == 0 && r.Wait == 0 && !has_groups && !(current && current->present))
    return std::nullopt;

  sdk::Value::Map then{{ruleSetSeverityAttr, sdk::Value(static_cast<int64_t>(r.Severity))}};
  // Widened first, since a large wait times 60 exceeds 32 bits. A wait of 2 gives "120s", the form
  // that normalizeRuleSetWait produces.
  if (r.Wait != 0)
    then.emplace(ruleSetAfterAttr, base::format("%ds", static_cast<uint64_t>(r.Wait) * 60));
  if (groups) {
    const std::set<std::string> service(groups->begin(), groups->end());
    // The service returns one merged list. With rule 0 naming A and rule 1 naming B at severity 1,
    // a returned A, B equals the union, so each rule keeps its own list. If only A is returned,
    // the sets differ and both rules get A.
    if (current && current->present && current->severity == r.Severity &&
        currentGroups(thens, r.Severity) == service) {
      then.emplace(ruleSetNotifyAttr, sdk::Value(current->notify));
    } else {
      // Sorted so that the service's order does not show up as a change in the state.
      std::sort(groups->begin(), groups->end());
      then.emplace(ruleSetNotifyAttr, sdk::Value(sdk::Value::List(groups->begin(), groups->end())));
    }
  }
  return then;
}

// Builds one if element. Its value, over and then blocks are sets that receive a single element
// each, hashed by the checksum functions below. A criterion name that kCriteria lacks is an error.
base::Result<sdk::Value> ruleToState(const apiclient::RuleSet& rs, size_t index,
                                     const std::vector<CurrentThen>& thens) {
  const apiclient::RuleSetRule& r = (*rs.Rules)[index];
  const ruleSetCriterion* c = criterionNamed(r.Criteria);
  if (c == nullptr)
    return base::fail(base::format("PROVIDER BUG: Unsupported criteria %q", r.Criteria));

  base::Result<sdk::Value> operand = operandToState(*c, r, index, rs);
  if (!operand) return base::fail(operand.error());
  sdk::Value::Map value{{std::string(c->attr), std::move(*operand)}};
  // A rule without windowing has no over element.
  if (r.WindowingFunction) {
    sdk::HashedSet over(sdk::SetHash{"ruleSetValueOverChecksum", ruleSetValueOverChecksum});
    over.add(sdk::Value(sdk::Value::Map{
        {ruleSetLastAttr, sdk::Value(base::format("%ds", r.WindowingDuration))},
        {ruleSetUsingAttr, sdk::Value(*r.WindowingFunction)},
    }));
    value.emplace(ruleSetOverAttr, sdk::Value(std::move(over)));
  }

  sdk::HashedSet values(sdk::SetHash{"ruleSetValueChecksum", ruleSetValueChecksum});
  values.add(sdk::Value(std::move(value)));
  sdk::Value::Map element{{ruleSetValueAttr, sdk::Value(std::move(values))}};
  if (std::optional<sdk::Value::Map> then = thenToState(rs, index, thens)) {
    sdk::HashedSet set(sdk::SetHash{"ruleSetThenChecksum", ruleSetThenChecksum});
    set.add(sdk::Value(std::move(*then)));
    element.emplace(ruleSetThenAttr, sdk::Value(std::move(set)));
  }
  return sdk::Value(std::move(element));
}

// A text attribute of a hashed element, trimmed, or "" when it is absent.
std::string trimmed(const sdk::Value& element, std::string_view attr) {
  return suppressWhitespace(element.at(attr));
}

}  // namespace

std::span<const ruleSetCriterion> ruleSetCriteria() {
  return kCriteria;
}

// Each element gives one rule, even without a then or a value, so rule numbers equal list
// positions. rs.Rules is replaced only after every element succeeded, while contact groups are
// added along the way, so after a failure the record may hold part of them.
base::Status ruleSetRulesFromConfig(const sdk::Value::List& ifs, std::string_view metric_type,
                                    apiclient::RuleSet& rs) {
  std::vector<apiclient::RuleSetRule> rules;
  rules.reserve(ifs.size());
  for (const sdk::Value& element : ifs) {
    apiclient::RuleSetRule rule;
    if (std::optional<sdk::Value> then = onlyElement(element, ruleSetThenAttr)) {
      if (base::Status s = thenToRule(*then, rs, rule); !s) return s;
    }
    if (std::optional<sdk::Value> value = onlyElement(element, ruleSetValueAttr)) {
      if (base::Status s = valueToRule(*value, metric_type, rule); !s) return s;
    }
    rules.push_back(std::move(rule));
  }
  rs.Rules = std::move(rules);
  return {};
}

// A record without rules gives an empty list. The whole current list is read before the loop
// because thenToState compares the groups of all current rules of a severity. The first rule that
// cannot be expressed ends the translation with its error.
base::Result<sdk::Value::List> ruleSetRulesToState(const apiclient::RuleSet& rs,
                                                   const sdk::Value::List& current) {
  sdk::Value::List out;
  if (!rs.Rules) return out;
  const std::vector<CurrentThen> thens = currentThens(current);
  for (size_t i = 0; i < rs.Rules->size(); ++i) {
    base::Result<sdk::Value> element = ruleToState(rs, i, thens);
    if (!element) return base::fail(element.error());
    out.push_back(std::move(*element));
  }
  return out;
}

bool sameContactGroups(const sdk::Value& stored, const sdk::Value& planned) {
  auto groups = [](const sdk::Value& list) -> std::optional<std::set<std::string>> {
    std::set<std::string> out;
    for (const sdk::Value& cid : list.items()) {
      if (cid.isUnknown()) return std::nullopt;
      out.insert(cid.asString());
    }
    return out;
  };
  // The first test matters when both lists hold an unknown: both would yield no set, and two
  // missing sets compare equal.
  std::optional<std::set<std::string>> before = groups(stored);
  return before && before == groups(planned);
}

// Sorting makes the hash independent of the order in notify. With after "60s", notify B, A and
// severity 1 the hashed text is "60sAB1"; severity 10 would add "a", and 0 adds nothing.
int ruleSetThenChecksum(const sdk::Value& element) {
  std::string text;
  text += trimmed(element, ruleSetAfterAttr);
  std::vector<std::string> notify;
  for (const sdk::Value& cid : element.at(ruleSetNotifyAttr).items())
    notify.push_back(cid.asString());
  std::sort(notify.begin(), notify.end());
  for (const std::string& cid : notify)
    text += suppressWhitespace(sdk::Value(cid));
  if (int64_t severity = element.at(ruleSetSeverityAttr).asInt(); severity != 0)
    text += base::format("%x", severity);
  return base::hashText(text);
}

// What the element holds does not enter the hash, so all value elements hash alike; ruleToState
// adds just one to each such set.
int ruleSetValueChecksum(const sdk::Value&) {
  return base::hashText("");
}

int ruleSetValueOverChecksum(const sdk::Value& element) {
  return base::hashText(trimmed(element, ruleSetLastAttr) + trimmed(element, ruleSetUsingAttr));
}

// The result is only a text, so a value that is no duration becomes a message saying so. "150s"
// holds 2 whole minutes and gives "120s"; "59s" gives "", in line with thenToState, which writes
// no after for a wait of 0.
std::string normalizeRuleSetWait(const sdk::Value& value) {
  if (!value.isString()) return base::format("<unable to normalize duration on %#v>", value);
  base::Result<base::Duration> d = base::parseDuration(value.asString());
  if (!d) {
    return base::format("<unable to normalize time duration %s: %v>", value.asString(), d.error());
  }
  const int64_t minutes = *d / base::kMinute;
  return minutes == 0 ? std::string() : base::format("%ds", minutes * 60);
}

sdk::ValidateResult validateRuleSetWait(const sdk::Value& value, std::string_view) {
  base::Result<base::Duration> d = base::parseDuration(value.asString());
  if (!d || *d % base::kMinute == 0) return {};
  // Evaluated from the left: "90s" gives 1 whole minute, then 60.
  return sdk::ValidateResult{
      .warnings = {base::format("%s %q waits %ds: the service counts the wait in whole minutes",
                                ruleSetAfterAttr, value.asString(), *d / base::kMinute * 60)},
  };
}

// Collects the rules of each severity, unites their lists and warns where a rule's own list
// differs from the union. Rule 0 naming A and rule 1 naming A and B at severity 1 give the union
// A, B; rule 0 differs, so one warning names both rules.
sdk::ValidateResult validateRuleSetSeverityGroups(const sdk::Value& ifs, std::string_view) {
  struct Severity {
    std::vector<size_t> rules;
    std::vector<std::set<std::string>> lists;
  };
  std::map<int64_t, Severity> by_severity;
  const sdk::Value::List& elements = ifs.asList();
  for (size_t i = 0; i < elements.size(); ++i) {
    int64_t severity = 0;
    std::set<std::string> list;
    if (std::optional<sdk::Value> then = onlyElement(elements[i], ruleSetThenAttr)) {
      const sdk::Value& s = then->at(ruleSetSeverityAttr);
      // A then without a severity counts at the default, while an element without a then stays at
      // 0 with an empty list.
      severity = s.isNull() ? ruleSetDefaultSeverity : s.asInt();
      for (const sdk::Value& cid : then->at(ruleSetNotifyAttr).items())
        list.insert(cid.asString());
    }
    Severity& entry = by_severity[severity];
    entry.rules.push_back(i);
    entry.lists.push_back(std::move(list));
  }

  sdk::ValidateResult out;
  for (const auto& [severity, entry] : by_severity) {
    if (entry.rules.size() < 2) continue;
    std::set<std::string> all;
    for (const auto& list : entry.lists)
      all.insert(list.begin(), list.end());
    if (std::all_of(entry.lists.begin(), entry.lists.end(),
                    [&](const std::set<std::string>& l) { return l == all; })) {
      continue;
    }
    std::string rules, groups;
    for (size_t n = 0; n < entry.rules.size(); ++n) {
      rules += n == 0 ? "" : n + 1 == entry.rules.size() ? " and " : ", ";
      rules += std::to_string(entry.rules[n]);
    }
    for (const std::string& cid : all)
      groups += (groups.empty() ? "" : ", ") + cid;
    out.warnings.push_back(base::format(
        "rules %s of %s notify at severity %d but name different contact groups: the service "
        "keeps one list of groups per severity, so each of them notifies %s",
        rules, ruleSetIfAttr, severity, groups));
  }
  return out;
}

}  // namespace nivora
