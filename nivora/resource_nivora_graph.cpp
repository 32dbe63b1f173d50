/*
 * Declares the graph resource and carries out its create, read, update, delete and existence
 * check. On the way out, nivoraGraph parses the configuration into a record and sends it; on the
 * way in, graphToState turns a fetched record into attributes, with a converter for each kind of
 * list entry. Create and update both end in graphRead, so what is stored is what the service
 * answered and not what was sent. The schema's defaults and state functions have to match the
 * forms these converters produce, or an unchanged graph would show a difference.
 */
#include "nivora/resource_nivora_graph.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "nivora/graph.h"
#include "nivora/graph_values.h"
#include "nivora/provider_context.h"
#include "nivora/resource_ops.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

using apiclient::GraphDatapoint;
using apiclient::GraphMetricCluster;
using sdk::Value;

// Built on the first call and shared afterwards. Its keys are the same as those of the attributes
// in resourceGraph, with which it is joined by name; a new attribute belongs in both.
const attrDescrs& graphDescriptions() {
  static const attrDescrs descriptions = {
      {graphDescriptionAttr, ""},
      {graphLeftAttr, ""},
      {graphLineStyleAttr,
       "How the line should change between point. A string containing either 'stepped', "
       "'interpolated' or null."},
      {graphNameAttr, ""},
      {graphNotesAttr, ""},
      {graphRightAttr, ""},
      {graphMetricAttr, ""},
      {graphMetricClusterAttr, ""},
      {graphStyleAttr, ""},
      {graphTagsAttr, ""},
  };
  return descriptions;
}

// The keys match the attributes in metricBlock one for one.
const attrDescrs& seriesDescriptions() {
  static const attrDescrs descriptions = {
      {graphMetricActiveAttr, ""},   {graphMetricAlphaAttr, ""},
      {graphMetricAxisAttr, ""},     {graphMetricQuelmAttr, ""},
      {graphMetricCheckAttr, ""},    {graphMetricColorAttr, ""},
      {graphMetricFormulaAttr, ""},  {graphMetricLegendFormulaAttr, ""},
      {graphMetricFunctionAttr, ""}, {graphMetricMetricTypeAttr, ""},
      {graphMetricNameAttr, ""},     {graphMetricMetricNameAttr, ""},
      {graphMetricStackAttr, ""},
  };
  return descriptions;
}

// The keys match the attributes in clusterBlock, which shares active, axis, color and name with
// the metric block.
const attrDescrs& clusterDescriptions() {
  static const attrDescrs descriptions = {
      {graphMetricActiveAttr, ""}, {graphClusterAggregateAttr, ""}, {graphMetricAxisAttr, ""},
      {graphMetricColorAttr, ""},  {graphClusterQueryAttr, ""},     {graphMetricNameAttr, ""},
  };
  return descriptions;
}

// The conflict path of a metric element's attribute.
std::string inMetric(std::string_view attr) {
  return std::string(graphMetricAttr) + "." + std::string(attr);
}

// There is no default, so an omitted attribute stays unset and is not sent as some standing value.
sdk::AttributePtr optionalText(sdk::ValidateFunc validate = {}) {
  return sdk::makeAttribute(
      {.type = sdk::Type::kString, .optional = true, .validate = std::move(validate)});
}

// Needs a "#" and exactly six hexadecimal digits in either case: "#ff8800" passes, the short
// "#f80" does not.
sdk::AttributePtr colorAttr() {
  return optionalText(validateRegexp(graphMetricColorAttr, "^#[0-9a-fA-F]{6}$"));
}

// The record keeps the opposite flag, Hidden, so the default of true corresponds to an entry that
// is not hidden.
sdk::AttributePtr activeAttr() {
  return sdk::makeAttribute(
      {.type = sdk::Type::kBool, .optional = true, .default_value = Value(true)});
}

// The default "left" is also what stateAxis makes of an empty axis in the record, so an omitted
// axis reads back without a difference.
sdk::AttributePtr axisAttr() {
  return sdk::makeAttribute({.type = sdk::Type::kString,
                             .optional = true,
                             .default_value = Value("left"),
                             .validate = validateStringIn(graphMetricAxisAttr, {"left", "right"})});
}

// A list and not a set: the elements keep their order, and graphToState writes them in the order
// of the record. The block may be left out, but when given it needs at least one element.
sdk::AttributePtr listBlock(const attrDescrs& descrs, const attrSchemas& attrs) {
  auto block = std::make_shared<sdk::Resource>();
  block->schema = convertToHelperSchema(descrs, attrs);
  return sdk::makeAttribute(
      {.type = sdk::Type::kList, .block = std::move(block), .optional = true, .min_items = 1});
}

// The two-part validators first check the shape by pattern and then the content with a function of
// their own. An alpha may be 0 to 1, both ends included. The function attribute is computed as
// well as optional, so a value that the service chooses is accepted when the configuration names
// none. The stack is a text of digits, and its pattern lets an empty text through as well.
sdk::AttributePtr metricBlock() {
  attrSchemas attrs{
      {graphMetricActiveAttr, activeAttr()},
      {graphMetricAlphaAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kFloat,
            .optional = true,
            .validate = validateFuncs({validateFloatMin(graphMetricAlphaAttr, 0),
                                       validateFloatMax(graphMetricAlphaAttr, 1)})})},
      {graphMetricAxisAttr, axisAttr()},
      {graphMetricQuelmAttr,
       sdk::makeAttribute({.type = sdk::Type::kString,
                           .optional = true,
                           .validate = validateRegexp(graphMetricQuelmAttr, ".+"),
                           .conflicts_with = {inMetric(graphMetricCheckAttr),
                                              inMetric(graphMetricMetricNameAttr)}})},
      // Stored as the service answers it ("/check/007" reads back as "/check/7").
      {graphMetricCheckAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString,
            .optional = true,
            .validate = validateFuncs(
                {validateRegexp(graphMetricCheckAttr, "^(/check/(.+))$"), validateGraphCheck}),
            .state_func = canonicalGraphCheck,
            .conflicts_with = {inMetric(graphMetricQuelmAttr)}})},
      {graphMetricColorAttr, colorAttr()},
      {graphMetricFormulaAttr, optionalText(validateRegexp(graphMetricFormulaAttr, "^.+$"))},
      {graphMetricLegendFormulaAttr,
       optionalText(validateRegexp(graphMetricLegendFormulaAttr, "^.+$"))},
      {graphMetricFunctionAttr,
       sdk::makeAttribute({.type = sdk::Type::kString,
                           .optional = true,
                           .computed = true,
                           .validate = validateStringIn(graphMetricFunctionAttr,
                                                        {"counter", "derive", "gauge"})})},
      {graphMetricMetricTypeAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString,
            .required = true,
            .validate = validateStringIn(graphMetricMetricTypeAttr,
                                         {"quelm", "composite", "histogram", "numeric", "text"})})},
      {graphMetricNameAttr, optionalText(validateRegexp(graphMetricNameAttr, ".+"))},
      {graphMetricMetricNameAttr,
       optionalText(validateRegexp(graphMetricMetricNameAttr, R"(^[\S]+$)"))},
      // Stored as the service answers it ("007" reads back as "7").
      {graphMetricStackAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString,
            .optional = true,
            .validate = validateFuncs(
                {validateRegexp(graphMetricStackAttr, R"(^[\d]*$)"), validateGraphStack}),
            .state_func = canonicalGraphStack})},
  };
  return listBlock(seriesDescriptions(), attrs);
}

// A cluster must have a name, which a metric need not. The aggregate defaults to "none", and a
// query has to start with "/metric_cluster/" followed by at least one character.
sdk::AttributePtr clusterBlock() {
  attrSchemas attrs{
      {graphMetricActiveAttr, activeAttr()},
      {graphClusterAggregateAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString,
            .optional = true,
            .default_value = Value("none"),
            .validate = validateStringIn(graphClusterAggregateAttr, {"none", "min", "max", "sum",
                                                                     "mean", "geometric_mean"})})},
      {graphMetricAxisAttr, axisAttr()},
      {graphMetricColorAttr, colorAttr()},
      {graphClusterQueryAttr,
       optionalText(validateRegexp(graphClusterQueryAttr, "^(/metric_cluster/(.+))$"))},
      {graphMetricNameAttr,
       sdk::makeAttribute({.type = sdk::Type::kString,
                           .required = true,
                           .validate = validateRegexp(graphMetricNameAttr, ".+")})},
  };
  return listBlock(clusterDescriptions(), attrs);
}

// The values are texts although they stand for numbers, which is what lets axisToState keep a
// configured "100.0" as written. The validator receives the whole map, not a single value.
sdk::AttributePtr axisMap() {
  return sdk::makeAttribute({.type = sdk::Type::kMap,
                             .elem = sdk::Type::kString,
                             .optional = true,
                             .validate = validateGraphAxis});
}

constexpr char kResource[] = "graph";
// The attribute name fills %q and the cause replaces {{err}}; graphToState passes this text to
// storeAttribute for its collections.
constexpr char kStoreError[] = "Unable to store graph %q attribute: {{err}}";

// "" and "l" are the left axis, "r" the right one.
base::Result<std::string> stateAxis(const std::string& axis) {
  if (axis.empty() || axis == "l") return std::string("left");
  if (axis == "r") return std::string("right");
  // An unknown axis ends the read with an error rather than being taken for the left one, which
  // would store a wrong value unnoticed.
  return base::fail(base::format("PROVIDER BUG: Unsupported axis type %q", axis));
}

// A JSON value as the formatter names its type: numbers are 64-bit floats,
// objects and arrays untyped maps and lists.
base::FmtValue jsonFmt(const nlohmann::json& v) {
  // Integers take this branch too, so 5 and 5.5 are named as the same type. Objects and arrays
  // come out empty because the one use, %T, prints the type and not the content. A null falls
  // through to the last line.
  if (v.is_number()) return base::FmtValue(v.get<double>());
  if (v.is_boolean()) return base::FmtValue(v.get<bool>());
  if (v.is_string()) return base::FmtValue(v.get<std::string>());
  if (v.is_object()) return base::FmtValue::Map({});
  if (v.is_array()) return base::FmtValue::List({});
  return base::FmtValue();
}

// Stores the text whenever the record has one, even an empty one; only an absent member leaves the
// key out.
void putText(Value::Map& element, std::string_view attr, const std::optional<std::string>& text) {
  if (text) element.insert_or_assign(std::string(attr), *text);
}

// For record members that cannot be absent: here the empty text is the sign that there is no
// value, and the key is left out.
void putNonEmpty(Value::Map& element, std::string_view attr, const std::string& text) {
  if (!text.empty()) element.insert_or_assign(std::string(attr), text);
}

// Builds the element of one datapoint. Members without a value leave their key out instead of
// storing an empty one, and an unknown axis or derive type fails the whole conversion.
base::Result<Value::Map> datapointToElement(const GraphDatapoint& dp) {
  Value::Map e;
  e.insert_or_assign(graphMetricActiveAttr, !dp.Hidden);
  // The text "0" counts as no alpha, and text that is not a number is skipped without an error;
  // "0.5" is stored as the number 0.5.
  if (dp.Alpha && *dp.Alpha != "0") {
    if (std::optional<double> alpha = parseGraphNumber(*dp.Alpha))
      e.insert_or_assign(graphMetricAlphaAttr, *alpha);
  }
  base::Result<std::string> axis = stateAxis(dp.Axis);
  if (!axis) return base::fail(axis.error());
  e.insert_or_assign(graphMetricAxisAttr, *axis);
  putText(e, graphMetricQuelmAttr, dp.QUELM);
  // Zero means that the datapoint has no check. Any other number is put into CID form: 42 becomes
  // "/check/42", the form the attribute's pattern demands.
  if (dp.CheckID != 0)
    e.insert_or_assign(graphMetricCheckAttr, base::format("/check/%d", dp.CheckID));
  putText(e, graphMetricColorAttr, dp.Color);
  putText(e, graphMetricFormulaAttr, dp.DataFormula);
  // The member is either a text or a boolean. A text is the function's name, a boolean means there
  // is none and leaves the key out, and anything else, a null included, is refused with its type
  // named.
  if (dp.Derive.is_string()) {
    e.insert_or_assign(graphMetricFunctionAttr, dp.Derive.get<std::string>());
  } else if (!dp.Derive.is_boolean()) {
    return base::fail(
        base::format("PROVIDER BUG: Unsupported type for derive: %T", jsonFmt(dp.Derive)));
  }
  putText(e, graphMetricLegendFormulaAttr, dp.LegendFormula);
  putNonEmpty(e, graphMetricMetricNameAttr, dp.MetricName);
  putNonEmpty(e, graphMetricMetricTypeAttr, dp.MetricType);
  putNonEmpty(e, graphMetricNameAttr, dp.Name);
  // Presence decides here, not the value, so stack 0 is kept as "0", unlike a check number of 0.
  // The number becomes text because the attribute is a string.
  if (dp.Stack) e.insert_or_assign(graphMetricStackAttr, std::to_string(*dp.Stack));
  return e;
}

// The entry's data_formula, legend_formula and stack have no attribute in the
// block; they are left out.
base::Result<Value::Map> clusterToElement(const GraphMetricCluster& mc) {
  Value::Map e;
  // The same inversion as for datapoints: a hidden cluster is one that is not active.
  e.insert_or_assign(graphMetricActiveAttr, !mc.Hidden);
  putNonEmpty(e, graphClusterAggregateAttr, mc.AggregateFunc);
  base::Result<std::string> axis = stateAxis(mc.Axis);
  if (!axis) return base::fail(axis.error());
  e.insert_or_assign(graphMetricAxisAttr, *axis);
  putText(e, graphMetricColorAttr, mc.Color);
  putNonEmpty(e, graphClusterQueryAttr, mc.MetricCluster);
  putNonEmpty(e, graphMetricNameAttr, mc.Name);
  return e;
}

// One side's axis map. The service answers numbers in their shortest form
// ("100.0" comes back as 100); where the current text of a key is the same
// number, that text is kept, so that what was configured stays as written.
Value::Map axisToState(std::optional<int32_t> logarithmic, std::optional<double> max,
                       std::optional<double> min, const Value& current) {
  Value::Map out;
  // Writes one key, or leaves it out when the record has no number, so a limit removed at the
  // service disappears from the map too.
  const auto put = [&](const char* key, std::optional<double> number, std::string text) {
    if (!number) return;
    const std::string& before = current.at(key).asString();
    // The comparison is by number, not by text. With a current "100.0" and a fetched 100 the text
    // stays "100.0"; with a current "50" the new text "100" is stored, so a real change still
    // shows.
    if (std::optional<double> n = parseGraphNumber(before); n && *n == *number) text = before;
    out.insert_or_assign(key, std::move(text));
  };
  // The logarithmic base is an integer and is widened only for the comparison; a double holds
  // every 32-bit integer exactly. Its text is made from the integer itself.
  put(graphAxisLogarithmicKey, logarithmic ? std::optional<double>(*logarithmic) : std::nullopt,
      logarithmic ? std::to_string(*logarithmic) : std::string());
  // The text argument is computed before the function can test the number, so the condition is
  // needed here as well to avoid reading an empty optional.
  put(graphAxisMaxKey, max, max ? graphNumberText(*max) : std::string());
  put(graphAxisMinKey, min, min ? graphNumberText(*min) : std::string());
  return out;
}

}  // namespace

// Puts the schema together with the operations below. The defaults for line style and style are
// the same constants that graphToState falls back on, so the two places must go on using them
// together.
sdk::Resource resourceGraph() {
  attrSchemas attrs{
      {graphDescriptionAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString, .optional = true, .state_func = suppressWhitespace})},
      {graphLeftAttr, axisMap()},
      {graphLineStyleAttr,
       sdk::makeAttribute(
           {.type = sdk::Type::kString,
            .optional = true,
            .default_value = Value(graphDefaultLineStyle),
            .validate = validateStringIn(graphLineStyleAttr, {"stepped", "interpolated"})})},
      {graphNameAttr, sdk::makeAttribute({.type = sdk::Type::kString,
                                          .required = true,
                                          .validate = validateRegexp(graphNameAttr, ".+")})},
      {graphNotesAttr, optionalText()},
      {graphRightAttr, axisMap()},
      {graphMetricAttr, metricBlock()},
      {graphMetricClusterAttr, clusterBlock()},
      {graphStyleAttr,
       sdk::makeAttribute({.type = sdk::Type::kString,
                           .optional = true,
                           .default_value = Value(graphDefaultStyle),
                           .validate = validateStringIn(graphStyleAttr, {"area", "line"})})},
      {graphTagsAttr, tagMakeConfigSchema(graphTagsAttr)},
  };

  // The look-up ties the name attribute to the record's Title and to the search filter "f_title",
  // so a graph can be found by its name.
  return makeResource(convertToHelperSchema(graphDescriptions(), attrs),
                      {.create = graphCreate,
                       .read = graphRead,
                       .update = graphUpdate,
                       .del = graphDelete,
                       .exists = graphExists,
                       .look_up = lookUpBy<apiclient::Graph>(
                           kResource, "graphs", apiclient::SearchGraphs,
                           {{graphNameAttr, "f_title", &apiclient::Graph::Title}}),
                       .check_config = refusedAtBuild([](const sdk::Data& d) {
                         // The parse fills a throwaway graph and only its status is passed on. It
                         // takes the same path as create and update but needs no connection to the
                         // service.
                         nivoraGraph g;
                         return g.ParseConfig(d);
                       })});
}

// Parses, creates, notes the new ID and reads back, in that order. Each failure before the ID is
// set leaves the resource without one.
base::Status graphCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResource);
  if (!ctx) return base::fail(ctx.error());

  nivoraGraph g;
  if (base::Status s = g.ParseConfig(d); !s) {
    return base::fail(base::wrapf("error parsing graph schema during create: {{err}}", s.error()));
  }
  if (base::Status s = g.Create(**ctx); !s)
    return base::fail(base::wrapf("error creating graph: {{err}}", s.error()));
  // The ID is set before the read because the read works from the resource data. If that read
  // fails, the graph that now exists is still on record under its ID.
  d.setId(g.Graph.CID);
  return graphRead(d, meta);
}

// Fetches the graph for the resource's data and overwrites the attributes with it. Create and
// update call it as their last step, so its errors become theirs.
base::Status graphRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResource);
  if (!ctx) return base::fail(ctx.error());

  base::Result<nivoraGraph> loaded = loadGraph(**ctx, d);
  if (!loaded) return base::fail(loaded.error());
  return graphToState(loaded->Graph, d);
}

base::Status graphUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResource);
  if (!ctx) return base::fail(ctx.error());

  nivoraGraph g;
  if (base::Status s = g.ParseConfig(d); !s) return s;
  // The parsed graph starts out blank and the configuration names no CID, so it is taken from the
  // resource; this ties the update to the existing graph.
  g.Graph.CID = d.id();
  if (base::Status s = g.Update(**ctx); !s)
    return base::fail(base::wrapf("unable to update graph %q: {{err}}", s.error(), d.id()));
  // The read-back brings in values that the service completed or rewrote, such as a function that
  // was not configured.
  return graphRead(d, meta);
}

base::Status graphDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResource);
  if (!ctx) return base::fail(ctx.error());

  // Only the error is looked at, not the boolean in a successful result.
  if (base::Result<bool> r = apiclient::DeleteGraphByCID(*(*ctx)->client, d.id()); !r)
    return base::fail(base::wrapf("unable to delete graph %q: {{err}}", r.error(), d.id()));
  // The ID is cleared after the delete has succeeded. Clearing it earlier would lose track of a
  // graph that still exists when the call fails.
  d.setId("");
  return {};
}

base::Result<bool> graphExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, kResource);
  if (!ctx) return base::fail(ctx.error());

  base::Result<apiclient::Graph> g = apiclient::FetchGraph(*(*ctx)->client, d.id());
  if (!g) {
    // Only a "not found" answer means that the graph is gone. Any other error is passed on, so
    // that a failed connection is not mistaken for a deleted graph.
    if (isNotFound(g.error())) return false;
    return base::fail(g.error());
  }
  // The fetched graph is handed over along with the resource data and must not be used here
  // afterwards, as it has been moved from.
  return keepIfFound(d, std::move(*g));
}

// Converts the datapoints and clusters before the first attribute is written, so an entry that
// cannot be converted ends the read with only the ID set.
base::Status graphToState(const apiclient::Graph& g, sdk::Data& d) {
  d.setId(g.CID);

  Value::List metrics;
  for (const GraphDatapoint& dp : g.Datapoints) {
    base::Result<Value::Map> e = datapointToElement(dp);
    if (!e) return base::fail(e.error());
    metrics.emplace_back(std::move(*e));
  }
  Value::List clusters;
  for (const GraphMetricCluster& mc : g.MetricClusters) {
    base::Result<Value::Map> e = clusterToElement(mc);
    if (!e) return base::fail(e.error());
    clusters.emplace_back(std::move(*e));
  }
  // The current axis maps are read here, before they are overwritten below, because axisToState
  // needs the configured texts to compare with.
  const Value left = axisToState(g.LogLeftY, g.MaxLeftY, g.MinLeftY, d.get(graphLeftAttr));
  const Value right = axisToState(g.LogRightY, g.MaxRightY, g.MinRightY, d.get(graphRightAttr));

  // Scalars are written best effort; a collection that cannot be stored ends
  // the read.
  const auto collection = [&](std::string_view attr, const Value& v) {
    // Wraps the store call so that each collection reports a failure with the same message and its
    // own attribute name.
    return storeAttribute(d, attr, v, kStoreError);
  };
  // A style the service leaves null is its default, as the configuration
  // has it when it gives none.
  (void)d.set(graphDescriptionAttr, g.Description);
  if (base::Status s = collection(graphLeftAttr, left); !s) return s;
  (void)d.set(graphLineStyleAttr, g.LineStyle.value_or(graphDefaultLineStyle));
  (void)d.set(graphNameAttr, g.Title);
  (void)d.set(graphNotesAttr, indirect(g.Notes));
  if (base::Status s = collection(graphRightAttr, right); !s) return s;
  // The lists are moved into the values and are empty from here on; nothing below may read them.
  if (base::Status s = collection(graphMetricAttr, Value(std::move(metrics))); !s) return s;
  if (base::Status s = collection(graphMetricClusterAttr, Value(std::move(clusters))); !s) return s;
  (void)d.set(graphStyleAttr, g.Style.value_or(graphDefaultStyle));
  // The record's tags pass through two conversions, first to the provider's own tag form and then
  // to the state's. Being a collection, they end the read when they cannot be stored.
  if (base::Status s = collection(graphTagsAttr, Value(tagsToState(apiToTags(g.Tags)))); !s)
    return s;
  return {};
}

}  // namespace nivora
