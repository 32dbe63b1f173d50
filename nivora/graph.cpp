/*
 * Builds a graph record from resource data, checks it and exchanges it with the service.
 * ParseConfig copies the graph-level attributes into the record, turns each metric and metric
 * cluster element into an entry through the helper functions here, and ends with Validate, which
 * compares fields that were set from different attributes. Create and Update send the record as it
 * stands without checking it again, so parsing has to succeed first. Update also needs the
 * record's CID, which Create takes over from the service's answer.
 */
#include "nivora/graph.h"

#include <optional>
#include <string_view>

#include "base/format.h"
#include "nivora/graph_values.h"
#include "nivora/resource_nivora_graph.h"
#include "nivora/resource_ops.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// The configuration's words for the two axes; the record gets the one-letter forms made in
// apiAxis.
constexpr char kAxisLeft[] = "left";
constexpr char kAxisRight[] = "right";

using apiclient::GraphDatapoint;
using apiclient::GraphMetricCluster;

// The text of a configured value; a value of another kind is one the schema
// cannot produce. The message names the attribute as the caller says.
base::Result<std::string> textOf(const sdk::Value& v, std::string_view name) {
  // Testing the kind first turns a mismatch with the schema into an error that the callers pass
  // up.
  if (!v.isString())
    return base::fail(base::format("PROVIDER BUG: unsupported type for %q: %T", name, v));
  return v.asString();
}

// "left" or "" gives "l", "right" gives "r".
base::Result<std::string> apiAxis(const sdk::Value& v) {
  const std::string& axis = v.asString();
  // An empty axis text falls to the left side, so only an unknown word reaches the error below.
  if (axis.empty() || axis == kAxisLeft) return std::string("l");
  if (axis == kAxisRight) return std::string("r");
  return base::fail(
      base::format("PROVIDER BUG: Unsupported axis attribute %q: %q", graphMetricAxisAttr, axis));
}

// One axis map into the record's three fields of that side. Texts that do not
// parse give 0, as validation refuses them before this is reached.
void axisFromConfig(const sdk::Value::Map& axis, std::optional<int32_t>& logarithmic,
                    std::optional<double>& max, std::optional<double>& min) {
  // A missing key leaves the field unset, which differs from the 0 stored for a text that does not
  // parse.
  if (auto it = axis.find(graphAxisLogarithmicKey); it != axis.end())
    logarithmic = parseGraphInteger(it->second.asString()).value_or(0);
  // Shared by max and min. An empty text also counts as unset here, so "" leaves the bound absent
  // while "0" sets it to 0.
  const auto bound = [&](const char* key, std::optional<double>& field) {
    auto it = axis.find(key);
    if (it == axis.end() || it->second.asString().empty()) return;
    field = parseGraphNumber(it->second.asString()).value_or(0);
  };
  bound(graphAxisMaxKey, max);
  bound(graphAxisMinKey, min);
}

base::Result<GraphDatapoint> datapointFromElement(const sdk::Value& e) {
  GraphDatapoint dp;
  // The configuration says active and the record says hidden, so the value is inverted.
  dp.Hidden = !e.at(graphMetricActiveAttr).asBool();
  // An alpha of 0 is taken as not configured: the field stays absent, and Validate then has
  // nothing to object to on a line graph.
  if (double alpha = e.at(graphMetricAlphaAttr).asFloat(); alpha != 0)
    dp.Alpha = base::format("%v", alpha);

  base::Result<std::string> axis = apiAxis(e.at(graphMetricAxisAttr));
  if (!axis) return base::fail(axis.error());
  dp.Axis = *axis;

  // What follows "/check/" as an unsigned number; 0 (not sent) otherwise.
  dp.CheckID = graphCheckNumber(e.at(graphMetricCheckAttr).asString()).value_or(0);
  dp.Color = e.at(graphMetricColorAttr).asString();

  // The formula, legend and query texts are reported under the name of the whole metric attribute
  // if their kind is wrong; stack is reported under its own.
  base::Result<std::string> formula = textOf(e.at(graphMetricFormulaAttr), graphMetricAttr);
  if (!formula) return base::fail(formula.error());
  dp.DataFormula = *formula;

  // Derive holds either a function name as text or the boolean false for none. Validate relies on
  // that difference to tell whether a function was configured.
  if (const std::string& function = e.at(graphMetricFunctionAttr).asString(); !function.empty()) {
    dp.Derive = function;
  } else {
    dp.Derive = false;
  }

  base::Result<std::string> legend = textOf(e.at(graphMetricLegendFormulaAttr), graphMetricAttr);
  if (!legend) return base::fail(legend.error());
  dp.LegendFormula = *legend;

  dp.MetricName = e.at(graphMetricMetricNameAttr).asString();

  base::Result<std::string> quelm = textOf(e.at(graphMetricQuelmAttr), graphMetricAttr);
  if (!quelm) return base::fail(quelm.error());
  // Set even when the text is empty, which is why Validate tests both presence and content.
  dp.QUELM = *quelm;

  dp.MetricType = e.at(graphMetricMetricTypeAttr).asString();
  dp.Name = e.at(graphMetricNameAttr).asString();

  base::Result<std::string> stack = textOf(e.at(graphMetricStackAttr), graphMetricStackAttr);
  if (!stack) return base::fail(stack.error());
  // An empty text leaves the stack absent, while "0" stores the number 0, so the two cases must
  // stay apart.
  if (!stack->empty()) dp.Stack = parseGraphUnsigned(*stack).value_or(0);
  return dp;
}

base::Result<GraphMetricCluster> clusterFromElement(const sdk::Value& e) {
  GraphMetricCluster mc;
  mc.Hidden = !e.at(graphMetricActiveAttr).asBool();
  mc.AggregateFunc = e.at(graphClusterAggregateAttr).asString();

  base::Result<std::string> axis = apiAxis(e.at(graphMetricAxisAttr));
  if (!axis) return base::fail(axis.error());
  mc.Axis = *axis;

  // An empty color leaves the field absent instead of storing an empty text.
  if (const std::string& color = e.at(graphMetricColorAttr).asString(); !color.empty())
    mc.Color = color;
  mc.MetricCluster = e.at(graphClusterQueryAttr).asString();
  mc.Name = e.at(graphMetricNameAttr).asString();
  return mc;
}

}  // namespace

// Fields whose attribute is unset keep their earlier value, and series are appended to the lists,
// so call this on a fresh object: a second call would add each metric again. On an error the
// record is left partly filled.
base::Status nivoraGraph::ParseConfig(const sdk::Data& d) {
  apiclient::Graph& g = Graph;
  g.Datapoints.reserve(8);

  if (auto v = d.getIfSet(graphLeftAttr))
    axisFromConfig(v->asMap(), g.LogLeftY, g.MaxLeftY, g.MinLeftY);
  if (auto v = d.getIfSet(graphRightAttr))
    axisFromConfig(v->asMap(), g.LogRightY, g.MaxRightY, g.MinRightY);

  if (auto v = d.getIfSet(graphDescriptionAttr)) g.Description = v->asString();
  if (auto v = d.getIfSet(graphLineStyleAttr)) {
    base::Result<std::string> style = textOf(*v, graphLineStyleAttr);
    if (!style) return base::fail(style.error());
    g.LineStyle = *style;
  }
  if (auto v = d.getIfSet(graphNameAttr)) g.Title = v->asString();
  if (auto v = d.getIfSet(graphNotesAttr)) g.Notes = v->asString();

  // List order is kept, so on a fresh record the index in a message of Validate is the element's
  // position in the configuration.
  if (auto v = d.getIfSet(graphMetricAttr)) {
    for (const sdk::Value& element : v->asList()) {
      base::Result<GraphDatapoint> dp = datapointFromElement(element);
      if (!dp) return base::fail(dp.error());
      g.Datapoints.push_back(std::move(*dp));
    }
  }
  if (auto v = d.getIfSet(graphMetricClusterAttr)) {
    for (const sdk::Value& element : v->asList()) {
      base::Result<GraphMetricCluster> mc = clusterFromElement(element);
      if (!mc) return base::fail(mc.error());
      g.MetricClusters.push_back(std::move(*mc));
    }
  }

  // The style must be in the record before Validate runs, since the alpha rule depends on it.
  if (auto v = d.getIfSet(graphStyleAttr)) {
    base::Result<std::string> style = textOf(*v, graphStyleAttr);
    if (!style) return base::fail(style.error());
    g.Style = *style;
  }
  if (auto v = d.getIfSet(graphTagsAttr)) g.Tags = derefStringList(flattenSet(v->asSet()));

  return Validate();
}

base::Status nivoraGraph::Validate() const {
  const apiclient::Graph& g = Graph;
  constexpr char kMissing[] =
      "Error with %s[%d] name=%q: %s is set, missing attribute %s must also be set";
  for (size_t i = 0; i < g.Datapoints.size(); ++i) {
    const GraphDatapoint& dp = g.Datapoints[i];
    // The comparison with "0" matters for a record that was not parsed here, as
    // datapointFromElement leaves a zero alpha absent.
    if (g.Style && *g.Style == "line" && dp.Alpha && *dp.Alpha != "0") {
      return base::fail(base::format("%s (%s) can not be set on graphs with style %s",
                                     graphMetricAlphaAttr, *dp.Alpha, "line"));
    }
    // A CheckID of 0 stands for no check. With "/check/12" and no metric name, CheckID is 12 and
    // this test fails the graph; the next one catches a metric name without a check number.
    if (dp.CheckID != 0 && dp.MetricName.empty()) {
      return base::fail(base::format(kMissing, graphMetricAttr, i, dp.Name, graphMetricCheckAttr,
                                     graphMetricMetricNameAttr));
    }
    if (dp.CheckID == 0 && !dp.MetricName.empty()) {
      return base::fail(base::format(kMissing, graphMetricAttr, i, dp.Name,
                                     graphMetricMetricNameAttr, graphMetricCheckAttr));
    }
    // A query alone passes, as does a check with its metric name; only the mix is refused. The two
    // tests above have already run, so at this point check and metric name are either both set or
    // both missing.
    if (dp.QUELM && !dp.QUELM->empty() && (dp.CheckID != 0 || !dp.MetricName.empty())) {
      return base::fail(base::format(
          "Error with %s[%d] name=%q: %q (%s) attribute is mutually exclusive with attributes %s "
          "or %s",
          graphMetricAttr, i, dp.Name, graphMetricQuelmAttr, *dp.QUELM, graphMetricMetricNameAttr,
          graphMetricCheckAttr));
    }
    // A Derive that is not a boolean is a function name.
    if (dp.MetricType == "text" && !dp.Derive.is_boolean()) {
      return base::fail(base::format(
          "Error with %s[%d] (name=%q): attribute %q is mutually exclusive when %s=%q",
          graphMetricAttr, i, dp.Name, graphMetricFunctionAttr, graphMetricMetricTypeAttr, "text"));
    }
  }
  for (size_t j = 0; j < g.MetricClusters.size(); ++j) {
    const GraphMetricCluster& mc = g.MetricClusters[j];
    // An absent color and an empty one count the same. A cluster without an aggregate function
    // needs no color.
    if (!mc.AggregateFunc.empty() && (!mc.Color || mc.Color->empty())) {
      return base::fail(base::format(
          "Error with %s[%d] name=%q: %s is a required attribute for graphs with %s set",
          graphMetricClusterAttr, j, mc.Name, graphMetricColorAttr, graphClusterAggregateAttr));
    }
  }
  return {};
}

base::Status nivoraGraph::Create(const providerContext& ctx) {
  base::Result<apiclient::Graph> created = apiclient::CreateGraph(*ctx.client, &Graph);
  if (!created) return base::fail(created.error());
  // Only the CID is copied from the answer; its other fields are not taken over.
  Graph.CID = created->CID;
  return {};
}

base::Status nivoraGraph::Update(const providerContext& ctx) {
  base::Result<apiclient::Graph> updated = apiclient::UpdateGraph(*ctx.client, &Graph);
  if (!updated) {
    // The CID is added here so that the message tells which graph failed; {{err}} marks the place
    // of the client's own error.
    return base::fail(
        base::wrapf("Unable to update graph %s: {{err}}", updated.error(), Graph.CID));
  }
  return {};
}

base::Result<nivoraGraph> loadGraph(const providerContext& ctx, sdk::Data& d) {
  // The fetch is passed as a function so that it can be skipped when a record is already at hand.
  base::Result<apiclient::Graph> fetched =
      fetchedOr<apiclient::Graph>(d, [&] { return apiclient::FetchGraph(*ctx.client, d.id()); });
  if (!fetched) return base::fail(fetched.error());
  nivoraGraph g;
  g.Graph = std::move(*fetched);
  return g;
}

}  // namespace nivora
