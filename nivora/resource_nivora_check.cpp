/*
 * Defines the check resource: its schema, its operations, and the translation between resource
 * data and the API's check bundle. Create and update each fill a new nivoraCheck through
 * ParseConfig, send it, and finish with checkRead, so the state takes its values from the loaded
 * bundle. checkRead hands that bundle to checkBundleToState. What depends on the check's type goes
 * through the list from checkTypes(): checkConfigToAPI finds the entry by the block that is given,
 * parseCheckTypeConfig by the bundle's API type.
 */
#include "nivora/resource_nivora_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "apiclient/config/consts.h"
#include "base/duration.h"
#include "base/log.h"
#include "base/sethash.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/check_validation.h"
#include "nivora/collector_lookup.h"
#include "nivora/metric.h"
#include "nivora/resource_nivora_metric.h"
#include "nivora/resource_ops.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// The common attributes' descriptions, and each type block's from its
// declaration.
const attrDescrs& checkDescriptions() {
  // The lambda runs once, on the first call, because the entries of the type blocks have to be
  // added in a loop before the map becomes const.
  static const attrDescrs descriptions = [] {
    attrDescrs d = {
        {checkActiveAttr, "If the check is activate or disabled"},
        {checkCollectorAttr, "The collector(s) that are responsible for gathering the metrics"},
        {checkMetricAttr, "Configuration for a stream of metrics"},
        {checkMetricLimitAttr,
         "Setting a metric_limit will enable all (-1), disable (0), or allow up to the specified "
         "limit of metrics for this check (\"N+\", where N is a positive integer)"},
        {checkNameAttr, "The name of the check bundle that will be displayed in the web interface"},
        {checkNotesAttr, "Notes about this check bundle"},
        {checkPeriodAttr, "The period between each time the check is made"},
        {checkTagsAttr, "A list of tags assigned to the check"},
        {checkTargetAttr, "The target of the check (e.g. hostname, URL, IP, etc)"},
        {checkTimeoutAttr,
         "The length of time in seconds (and fractions of a second) before the check will timeout "
         "if no response is returned to the collector"},
        {checkTypeAttr, "The check type"},
        {checkCheckByCollectorAttr, ""},
        {checkUUIDsAttr, ""},
        {checkChecksAttr, ""},
        {checkCreatedAttr, ""},
        {checkIDAttr, ""},
        {checkLastModifiedAttr, ""},
        {checkLastModifiedByAttr, ""},
        {checkReverseConnectURLsAttr, ""},
    };
    // emplace leaves an existing entry alone, so a type block that had the name of a common
    // attribute would not replace its description.
    for (const checkType* t : checkTypes())
      d.emplace(t->decl().block, t->decl().description);
    return d;
  }();
  return descriptions;
}

const attrDescrs& collectorDescriptions() {
  static const attrDescrs descriptions = {
      {checkCollectorIDAttr, "The ID of the collector"},
  };
  return descriptions;
}

// Returns a new attribute on each call, so a caller can go on changing it, as durationAttr and
// resourceCheck do, without touching another attribute. With both flags false the caller still has
// to mark it required, as collectorBlock does.
sdk::AttributePtr scalar(sdk::Type type, bool optional, bool computed) {
  sdk::Attribute a;
  a.type = type;
  a.optional = optional;
  a.computed = computed;
  return sdk::makeAttribute(std::move(a));
}

sdk::AttributePtr computedCollection(sdk::Type type) {
  sdk::Attribute a;
  a.type = type;
  a.elem = sdk::Type::kString;
  a.computed = true;
  return sdk::makeAttribute(std::move(a));
}

// The bounds are duration texts themselves and are both checked by one combined validator: 30s and
// 300s for the period, 0s and 300s for the timeout. Being optional and computed, the attribute can
// be left out and then takes the value that checkBundleToState writes.
sdk::AttributePtr durationAttr(std::string_view name, std::string_view min, std::string_view max) {
  sdk::AttributePtr a = scalar(sdk::Type::kString, true, true);
  a->validate = validateFuncs({validateDurationMin(name, min), validateDurationMax(name, max)});
  a->state_func = normalizeTimeDurationStringToSeconds;
  return a;
}

sdk::AttributePtr collectorBlock() {
  sdk::AttributePtr id = scalar(sdk::Type::kString, false, false);
  id->required = true;
  // At least one character has to follow the prefix: /broker/1 matches, while /broker/ alone and a
  // bare 1 do not.
  id->validate = validateRegexp(checkCollectorIDAttr, "^(/broker/(.+))$");

  sdk::Attribute a;
  a.type = sdk::Type::kSet;
  a.optional = true;
  a.min_items = 1;
  a.block = std::make_shared<sdk::Resource>();
  a.block->schema = convertToHelperSchema(collectorDescriptions(), {{checkCollectorIDAttr, id}});
  return sdk::makeAttribute(std::move(a));
}

// One hash object serves both the schema of the metric block and the set that checkBundleToState
// fills, so configured metrics and those read back are keyed alike. With two different hashes,
// equal metrics could end up under different keys.
const sdk::SetHash& metricSetHash() {
  static const sdk::SetHash hash{"checkMetricChecksum", checkMetricChecksum};
  return hash;
}

sdk::AttributePtr metricBlock() {
  sdk::Attribute a;
  a.type = sdk::Type::kSet;
  a.optional = true;
  a.min_items = 1;
  a.set_hash = metricSetHash();
  a.block = std::make_shared<sdk::Resource>();
  a.block->schema =
      convertToHelperSchema(metricDescriptions(), metricAttributes(validateMetricType));
  return sdk::makeAttribute(std::move(a));
}

base::Result<const providerContext*> checkContext(const sdk::Context& meta) {
  return contextFor(meta, "check");
}

// "brokers"[i] to "_checks"[i]. The service returns one check per collector
// in the same order; should the two lists differ in length, only the
// positions that both have are paired.
sdk::Value::Map checksByCollector(const apiclient::CheckBundle& b) {
  // The empty list is a named object so that both branches of the conditional below are lvalues of
  // the same type: the reference then binds to the bundle's own list. A temporary in its place
  // would make the conditional copy that list.
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& brokers = b.Brokers ? *b.Brokers : kNone;
  if (brokers.size() != b.Checks.size()) {
    base::logf(
        "[WARN] check bundle %s lists %d collectors but %d checks; only the first %d are paired",
        b.CID, brokers.size(), b.Checks.size(), std::min(brokers.size(), b.Checks.size()));
  }
  sdk::Value::Map out;
  // The loop stops at the end of the shorter list: brokers A and B with the single check x give
  // just A to x. A broker that is listed twice keeps the check of its last position.
  for (size_t i = 0; i < brokers.size() && i < b.Checks.size(); ++i)
    out.insert_or_assign(brokers[i], sdk::Value(b.Checks[i]));
  return out;
}

// The bundle's timeout in the printed form of durations (10s, 2.5s, 1m0s),
// by way of its text with six decimals. Neither a value that is not finite
// nor one beyond the range of durations gives one.
std::optional<std::string> timeoutText(float timeout) {
  const double seconds = static_cast<double>(timeout);
  if (!std::isfinite(seconds)) return std::nullopt;
  // What "%f" prints: std::to_chars with a precision rounds as printf does.
  char text[64];
  // A float has at most 39 digits before the point, so with a sign, the point and six decimals the
  // text needs 47 characters and fits. The end is given one short to leave room for the unit that
  // is appended below.
  auto [end, ec] =
      std::to_chars(std::begin(text), std::end(text) - 1, seconds, std::chars_format::fixed, 6);
  if (ec != std::errc()) return std::nullopt;
  *end++ = 's';
  // By now 2.5 has become 2.500000s, which is parsed and printed as 2.5s; 60 becomes 60.000000s
  // and is printed as 1m0s.
  base::Result<base::Duration> d = base::parseDuration(std::string_view(text, end));
  if (!d) return std::nullopt;
  return base::formatDuration(*d);
}

// A configured metric_limit of 0 is not sent, so the bundle keeps -1 (all
// metrics); that is what the state holds, and the plan shows no change.
bool suppressMetricLimitZero(std::string_view, std::string_view old_text, std::string_view new_text,
                             const sdk::Data&) {
  // Just this pair is suppressed: with 10 stored, a configured 0 still shows as a change.
  return old_text == "-1" && new_text == "0";
}

sdk::ValidateResult warnMetricLimitZero(const sdk::Value& value, std::string_view) {
  // A zero yields a warning and no error, so validation does not fail because of it.
  if (value.asInt() != 0) return {};
  return {.warnings = {base::format(
              "%s 0 is not sent: the check keeps -1, which enables all metrics; set -1 to say so",
              checkMetricLimitAttr)}};
}

// A type that sends a target of its own (tcp's host, quelm's fixed text)
// makes the service keep that one whatever target is configured: a stored
// target equal to it is no change.
bool suppressReplacedTarget(std::string_view, std::string_view old_text, std::string_view,
                            const sdk::Data& d) {
  // The newly configured text plays no part in the answer. If db1 is stored and the block sends
  // db1, a configured target of web1 is no change; once the block sends db2, the stored db1 no
  // longer matches and the change shows.
  for (const checkType* t : checkTypes()) {
    std::optional<sdk::Value> block = d.getIfSet(t->decl().block);
    // A block whose value is not known yet cannot tell which target it will send, so it is passed
    // over and suppresses nothing.
    if (!block || block->isUnknown()) continue;
    for (const sdk::Value& element : block->items()) {
      if (std::optional<std::string> sent = t->replacedTarget(element); sent && *sent == old_text)
        return true;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

sdk::Resource resourceCheck() {
  attrSchemas attrs;

  sdk::AttributePtr active = scalar(sdk::Type::kBool, true, false);
  active->default_value = sdk::Value(true);
  attrs[checkActiveAttr] = active;

  attrs[checkCollectorAttr] = collectorBlock();
  attrs[checkMetricAttr] = metricBlock();

  // The type blocks: one shared declaration each.
  for (const checkType* t : checkTypes())
    attrs[t->decl().block] = t->block();

  sdk::AttributePtr metric_limit = scalar(sdk::Type::kInt, true, true);
  // The two validators have different weight: the first refuses values below -1, the second lets 0
  // through with a warning.
  metric_limit->validate =
      validateFuncs({validateIntMin(checkMetricLimitAttr, -1), warnMetricLimitZero});
  metric_limit->diff_suppress = suppressMetricLimitZero;
  attrs[checkMetricLimitAttr] = metric_limit;

  attrs[checkNameAttr] = scalar(sdk::Type::kString, true, true);

  sdk::AttributePtr notes = scalar(sdk::Type::kString, true, true);
  notes->state_func = suppressWhitespace;
  attrs[checkNotesAttr] = notes;

  attrs[checkPeriodAttr] = durationAttr(checkPeriodAttr, "30s", "300s");
  attrs[checkTagsAttr] = tagMakeConfigSchema(checkTagsAttr);

  sdk::AttributePtr target = scalar(sdk::Type::kString, true, true);
  // The pattern asks for at least one character, so an empty text is refused. A target that is
  // left out is a different case: the attribute is optional and computed, and the read fills it.
  target->validate = validateRegexp(checkTargetAttr, ".+");
  target->diff_suppress = suppressReplacedTarget;
  attrs[checkTargetAttr] = target;

  attrs[checkTimeoutAttr] = durationAttr(checkTimeoutAttr, "0s", "300s");

  sdk::AttributePtr type = scalar(sdk::Type::kString, true, true);
  // A changed type replaces the check instead of updating it in place.
  type->force_new = true;
  type->validate = validateCheckType;
  attrs[checkTypeAttr] = type;

  // From here on the attributes are computed and not optional: configuration cannot set them, and
  // checkBundleToState gives them their values.
  attrs[checkCheckByCollectorAttr] = computedCollection(sdk::Type::kMap);
  attrs[checkUUIDsAttr] = computedCollection(sdk::Type::kList);
  attrs[checkChecksAttr] = computedCollection(sdk::Type::kList);
  attrs[checkCreatedAttr] = scalar(sdk::Type::kInt, false, true);
  attrs[checkIDAttr] = scalar(sdk::Type::kString, false, true);
  attrs[checkLastModifiedAttr] = scalar(sdk::Type::kInt, false, true);
  attrs[checkLastModifiedByAttr] = scalar(sdk::Type::kString, false, true);
  attrs[checkReverseConnectURLsAttr] = computedCollection(sdk::Type::kList);

  return makeResource(
      convertToHelperSchema(checkDescriptions(), attrs),
      {.create = checkCreate,
       .read = checkRead,
       .update = checkUpdate,
       .del = checkDelete,
       .exists = checkExists,
       .look_up = lookUpBy<apiclient::CheckBundle>(
           "check", "checks", apiclient::SearchCheckBundles,
           {{checkNameAttr, "f_display_name", &apiclient::CheckBundle::DisplayName}}),
       .check_config = checkValidateConfig,
       .check_plan = checkPlanCollectors});
}

int checkMetricChecksum(const sdk::Value& element) {
  return metricChecksum(element);
}

base::Status checkCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = checkContext(meta);
  if (!ctx) return base::fail(ctx.error());

  nivoraCheck c = newCheck();
  if (base::Status s = c.ParseConfig(d); !s) {
    return base::fail(base::wrapf("error parsing check schema during create: {{err}}", s.error()));
  }
  if (base::Status s = c.Create(**ctx); !s)
    return base::fail(base::wrapf("error creating check: {{err}}", s.error()));

  // The identifier has to be set before checkRead, whose load has nothing but d to tell it which
  // check to get. It also means that if the read fails, d already carries the CID of the check
  // that now exists.
  d.setId(c.CheckBundle.CID);
  return checkRead(d, meta);
}

base::Status checkUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = checkContext(meta);
  if (!ctx) return base::fail(ctx.error());

  nivoraCheck c = newCheck();
  if (base::Status s = c.ParseConfig(d); !s) return s;
  // The record starts from newCheck and not from the stored check, so the identifier is put in
  // before Update sends it.
  c.CheckBundle.CID = d.id();
  if (base::Status s = c.Update(**ctx); !s)
    return base::fail(base::wrapf("unable to update check %q: {{err}}", s.error(), d.id()));
  return checkRead(d, meta);
}

base::Status checkDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = checkContext(meta);
  if (!ctx) return base::fail(ctx.error());

  if (base::Result<std::string> r = (*ctx)->client->Delete(d.id()); !r)
    return base::fail(base::wrapf("unable to delete check %q: {{err}}", r.error(), d.id()));
  // The identifier is cleared only after the service has accepted the deletion; a failed delete
  // returns above and leaves the resource with its identifier.
  d.setId("");
  return {};
}

base::Result<bool> checkExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = checkContext(meta);
  if (!ctx) return base::fail(ctx.error());

  base::Result<apiclient::CheckBundle> b = apiclient::FetchCheckBundle(*(*ctx)->client, d.id());
  // A failed fetch is returned as an error and not as false, so a check is not taken for gone
  // merely because the request failed.
  if (!b) return base::fail(b.error());
  return keepIfFound(d, std::move(*b));
}

base::Status checkRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = checkContext(meta);
  if (!ctx) return base::fail(ctx.error());

  base::Result<nivoraCheck> loaded = loadCheck(**ctx, d);
  if (!loaded) return base::fail(loaded.error());
  return checkBundleToState(*loaded, d);
}

base::Status checkBundleToState(nivoraCheck& c, sdk::Data& d) {
  const apiclient::CheckBundle& b = c.CheckBundle;
  d.setId(b.CID);

  sdk::Value::Map check_by_collector = checksByCollector(b);
  std::optional<std::string> check_id;
  // One ID can stand for the bundle only when it has exactly one check. With none or several,
  // check_id stays empty and the attribute is not written further down.
  if (b.Checks.size() == 1) check_id = b.Checks.front();

  // The set keyed by the block's own hash, which the write keeps as it is:
  // each element is hashed once, and copies of the empty set share the hash.
  static const sdk::HashedSet kNoMetrics(metricSetHash());
  sdk::HashedSet metrics = kNoMetrics;
  if (b.Metrics) {
    for (const apiclient::CheckBundleMetric& m : *b.Metrics)
      metrics.add(sdk::Value(metricToElement(m)));
  }

  // Scalars are written best effort; a collection that cannot be stored ends
  // the read, leaving the rows before it written.
  const auto collection = [&](std::string_view attr, const sdk::Value& v) {
    return storeAttribute(d, attr, v, kCheckStoreError);
  };

  (void)d.set(checkActiveAttr, checkAPIStatusToBool(b.Status));
  // A bundle without a broker list is stored as an empty collector set, not treated as an error.
  if (base::Status s =
          collection(checkCollectorAttr,
                     sdk::Value(stringListToSet(b.Brokers ? *b.Brokers : std::vector<std::string>{},
                                                checkCollectorIDAttr)));
      !s) {
    return s;
  }
  (void)d.set(checkMetricLimitAttr, b.MetricLimit);
  (void)d.set(checkNameAttr, b.DisplayName);
  (void)d.set(checkNotesAttr, b.Notes.value_or(""));
  (void)d.set(checkPeriodAttr, secondsText(b.Period));
  // The metric set is moved into the value here, so it must not be used after this line.
  if (base::Status s = collection(checkMetricAttr, sdk::Value(std::move(metrics))); !s) return s;
  if (base::Status s = collection(checkTagsAttr, sdk::Value(tagTextsToState(b.Tags))); !s) return s;
  (void)d.set(checkTargetAttr, b.Target);
  // A timeout that has no duration text leaves the attribute as it was, and the write-back goes
  // on.
  if (std::optional<std::string> timeout = timeoutText(b.Timeout))
    (void)d.set(checkTimeoutAttr, *timeout);
  (void)d.set(checkTypeAttr, b.Type);

  // This comes after the common attributes and before the computed ones: for an unsupported type,
  // name and target are already written, while uuids and checks are not.
  if (base::Status s = parseCheckTypeConfig(c, d); !s)
    return base::fail(base::wrapf("Unable to parse check config: {{err}}", s.error()));

  if (base::Status s =
          collection(checkCheckByCollectorAttr, sdk::Value(std::move(check_by_collector)));
      !s)
    return s;
  if (base::Status s = collection(checkUUIDsAttr, textList(b.CheckUUIDs)); !s) return s;
  if (base::Status s = collection(checkChecksAttr, textList(b.Checks)); !s) return s;
  if (check_id) (void)d.set(checkIDAttr, *check_id);
  (void)d.set(checkCreatedAttr, b.Created);
  (void)d.set(checkLastModifiedAttr, b.LastModified);
  (void)d.set(checkLastModifiedByAttr, b.LastModifedBy);
  if (base::Status s = collection(checkReverseConnectURLsAttr, textList(b.ReverseConnectURLs)); !s)
    return s;
  return {};
}

namespace {

// A block without a default that is not computed reads as unset when neither
// the configuration nor a write gives it; the data of a stored state reads
// its stored value instead. Saves the full read of each of the blocks a check
// does not use.
bool surelyUnset(const sdk::Data& d, const checkType& t) {
  // A false answer costs only time, because isGiven then makes the full read and that read
  // decides. A true answer skips the read, so all the conditions have to hold together.
  const sdk::Attribute& block = *t.block();
  const std::string_view name = t.decl().block;
  return !block.computed && !block.hasDefault() && d.mode() != sdk::Data::Mode::kStored &&
         !d.config().contains(name) && !d.writes().contains(name);
}

}  // namespace

base::Result<checkTypeBlock> checkTypeGiven(const sdk::Data& d) {
  // A bundle has one type: without a block it would be sent with an empty
  // one, with several their keys would mix in one config. The names for the
  // messages are gathered only when one is refused.
  const std::vector<const checkType*>& types = checkTypes();
  std::optional<checkTypeBlock> found;
  size_t given = 0;
  const auto isGiven = [&](const checkType& t) -> std::optional<sdk::Value> {
    if (surelyUnset(d, t)) return std::nullopt;
    return d.getIfSet(t.decl().block);
  };
  for (const checkType* t : types) {
    if (std::optional<sdk::Value> v = isGiven(*t)) {
      // The search stops at the second block, so a value of 2 means "several" and is not a count.
      // With three blocks given it is still 2, which is why the message below takes its number
      // from names.
      if (++given > 1) break;
      found = checkTypeBlock{t, std::move(*v)};
    }
  }
  if (given == 1) return std::move(*found);
  std::vector<std::string> names;
  for (const checkType* t : types) {
    // With no block given, every type is listed as a choice; with several, just the given ones.
    // The test has to run again over all types because the first loop may have stopped early.
    if (given == 0 || isGiven(*t)) names.emplace_back(t->decl().block);
  }
  if (given == 0) {
    return base::fail(
        base::format("a check needs one type block, and none is given: one of %s", joined(names)));
  }
  return base::fail(base::format("a check needs one type block, but %d are given: %s", names.size(),
                                 joined(names)));
}

base::Status checkConfigToAPI(nivoraCheck& c, const sdk::Data& d) {
  base::Result<checkTypeBlock> given = checkTypeGiven(d);
  if (!given) return base::fail(given.error());

  const char* block = given->type->decl().block;
  const sdk::Value& v = given->value;
  // A type block arrives as a list or as a set. For a list the pointer refers to the value inside
  // given; for a set it refers to set_elements, which is declared outside the branch so that it
  // outlives the call to toAPI.
  const sdk::Value::List* elements = nullptr;
  sdk::Value::List set_elements;
  if (v.isList()) {
    elements = &v.asList();
  } else if (v.isSet()) {
    set_elements = v.asSet().list();
    elements = &set_elements;
  } else {
    return base::fail(base::format("PROVIDER BUG: unsupported check type interface: %q", block));
  }
  if (base::Status s = given->type->toAPI(c, *elements, d); !s)
    return base::fail(base::wrapf("Unable to parse type %q: {{err}}", s.error(), block));
  return {};
}

base::Status parseCheckTypeConfig(nivoraCheck& c, sdk::Data& d) {
  // The type is copied because toState receives the record as non-const; the error below then
  // names the type that was looked up, whatever toState does to the record.
  const std::string type = c.CheckBundle.Type;
  // The first type in block-name order that has the bundle's API type.
  const std::vector<const checkType*>& types = checkTypes();
  auto it = std::find_if(types.begin(), types.end(),
                         [&](const checkType* t) { return type == t->decl().api_type; });
  // The bundle's type is compared as exact text, so a type that no entry declares ends here and no
  // type block is written.
  if (it == types.end()) return base::fail(base::format("check type %q not supported", type));
  if (base::Status s = (*it)->toState(c, d); !s)
    return base::fail(
        base::wrapf("unable to parse the API config for %q: {{err}}", s.error(), type));
  return {};
}

}  // namespace nivora
