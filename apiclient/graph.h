// Graphs: series from check metrics, Quelm queries and metric clusters, with
// guides, composites, axes and overlays.
#ifndef APICLIENT_GRAPH_H_
#define APICLIENT_GRAPH_H_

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

// One series from a check metric or a Quelm query.
struct GraphDatapoint {
  std::optional<std::string> Alpha;  // a number as text
  std::string Axis;
  // Left without a value in a series that comes from a check metric, which is named by CheckID and
  // MetricName instead.
  std::optional<std::string> QUELM;
  // The default 0 counts as empty for kOmitEmpty, so a series without a check sends no check_id.
  uint32_t CheckID = 0;
  std::optional<std::string> Color;
  std::optional<std::string> DataFormula;
  // A JSON value because the member may be a string or a boolean; until it is set it is null,
  // which is neither.
  nlohmann::json Derive;  // the derive function's name, or false
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string MetricName;
  std::string MetricType;
  std::string Name;
  std::optional<std::string> Search;
  // Optional, so that group 0 stays distinct from no group at all.
  std::optional<uint32_t> Stack;  // stack group number

  // Compares every member in turn, so a member added later takes part without a change here. An
  // absent optional and one holding an empty string are unequal.
  bool operator==(const GraphDatapoint&) const = default;
};

// One series from a metric cluster.
struct GraphMetricCluster {
  std::string AggregateFunc;
  std::string Axis;
  std::optional<std::string> Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string MetricCluster;
  std::string Name;
  std::optional<uint32_t> Stack;

  bool operator==(const GraphMetricCluster&) const = default;
};

// A series that names no check, query or cluster of its own; it has only its formulas to work
// from.
struct GraphComposite {
  std::string Axis;
  std::string Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string Name;
  std::optional<uint32_t> Stack;

  bool operator==(const GraphComposite&) const = default;
};

// Unlike the series types, a guide has neither an axis nor a stack group.
struct GraphGuide {
  std::string Color;
  std::optional<std::string> DataFormula;
  bool Hidden = false;
  std::optional<std::string> LegendFormula;
  std::string Name;

  bool operator==(const GraphGuide&) const = default;
};

// Plain members with zero defaults: a flag set to false or a size set to 0 cannot be told from one
// that was never set.
struct GraphAccessKey {
  bool Active = false;
  uint32_t Height = 0;
  std::string Key;
  bool Legend = false;
  bool LockDate = false;
  std::string LockMode;
  // Declared before LockRangeStart, so positional initialization takes the end first, and
  // designated initializers must name them in this order too.
  uint32_t LockRangeEnd = 0;
  uint32_t LockRangeStart = 0;
  bool LockShowTimes = false;
  std::string LockZoom;
  std::string Nickname;
  bool Title = false;
  uint32_t Width = 0;
  bool XLabels = false;
  bool YLabels = false;

  bool operator==(const GraphAccessKey&) const = default;
};

// The part of an overlay nested under "ui_specs"; GraphOverlay holds it by value, so it is present
// even when nothing in it is set.
struct OverlayUISpecs {
  bool Decouple = false;
  std::string ID;
  std::string Label;
  std::string Type;
  std::string Z;

  bool operator==(const OverlayUISpecs&) const = default;
};

// Every option is text, including those whose names suggest numbers or flags. The struct does not
// check the content, so a caller must supply the exact text the service expects; an empty string
// means the option is not set.
struct OverlayDataOptions {
  std::string Alerts;
  std::string ArrayOutput;
  std::string BasePeriod;
  std::string Delay;
  std::string Extension;
  std::string GraphTitle;
  std::string GraphUUID;
  std::string InPercent;
  std::string Inverse;
  std::string Method;
  std::string Model;
  std::string ModelEnd;
  std::string ModelPeriod;
  std::string ModelRelative;
  std::string Out;
  std::string Prequel;
  std::string Presets;
  std::string Quantiles;
  std::string SeasonLength;
  std::string Sensitivity;
  std::string SingleValue;
  std::string TargetPeriod;
  std::string TimeOffset;
  std::string TimeShift;
  std::string Transform;
  std::string Version;
  std::string Window;
  std::string XShift;

  bool operator==(const OverlayDataOptions&) const = default;
};

// Both nested structs are held by value, so an overlay has no way to express that its options or
// UI specs are absent, only that they are empty.
struct GraphOverlay {
  OverlayDataOptions DataOpts;
  std::string ID;
  std::string Title;
  OverlayUISpecs UISpecs;

  bool operator==(const GraphOverlay&) const = default;
};

struct GraphOverlaySet {
  // An absent map and a present but empty one are different states and compare unequal. The map
  // keeps its keys unique and sorted, so walking it gives the same order whatever the order of
  // insertion.
  std::optional<std::map<std::string, GraphOverlay>> Overlays;
  std::string Title;

  bool operator==(const GraphOverlaySet&) const = default;
};

// The record that the operations below send and return. It owns all its parts by value, so a copy
// is deep and shares nothing with the original.
struct Graph {
  std::vector<GraphAccessKey> AccessKeys;
  // UpdateGraph uses this unchanged as the request path, so it must be "/graph/" and at least one
  // more character. DeleteGraph is more lenient and prefixes a bare identifier: "123" is deleted
  // at "/graph/123", but an update with "123" fails with "invalid graph CID (123)".
  std::string CID;
  std::vector<GraphComposite> Composites;
  std::vector<GraphDatapoint> Datapoints;
  std::string Description;
  std::vector<GraphGuide> Guides;
  std::optional<std::string> LineStyle;
  // The axis settings from here to MinRightY are numbers in memory but text in JSON, through
  // kAsString. Being optional, a limit of 0 stays distinct from no limit.
  std::optional<int32_t> LogLeftY;
  std::optional<int32_t> LogRightY;
  std::optional<double> MaxLeftY;
  std::optional<double> MaxRightY;
  std::vector<GraphMetricCluster> MetricClusters;
  std::optional<double> MinLeftY;
  std::optional<double> MinRightY;
  std::optional<std::string> Notes;
  // Two levels of maps: a key here selects a set, and a key in that set's Overlays selects one
  // overlay.
  std::optional<std::map<std::string, GraphOverlaySet>> OverlaySets;
  std::optional<std::string> Style;
  std::vector<std::string> Tags;
  std::string Title;

  // Reaches through all nested records, so each of them needs its own operator==. Vectors compare
  // in order: the same tags in another order make two graphs unequal. A NaN axis limit makes a
  // graph unequal even to itself.
  bool operator==(const Graph&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const GraphDatapoint*) {
  using R = GraphDatapoint;
  // The pointer parameter is unnamed and never read; its type alone selects the overload for a
  // record. Each entry ties a JSON name to a member, so renaming a C++ member leaves the JSON
  // alone, while changing the quoted name changes what is exchanged with the service. Entries
  // without kOmitEmpty, such as "hidden" and "stack", are kept even when empty.
  return recordFields("GraphDatapoint",
      field("alpha", &R::Alpha, kOmitEmpty),
      field("axis", &R::Axis, kOmitEmpty),
      field("quelm", &R::QUELM, kOmitEmpty),
      field("check_id", &R::CheckID, kOmitEmpty),
      field("color", &R::Color, kOmitEmpty),
      field("data_formula", &R::DataFormula),
      field("derive", &R::Derive, kOmitEmpty),
      field("hidden", &R::Hidden),
      field("legend_formula", &R::LegendFormula),
      field("metric_name", &R::MetricName, kOmitEmpty),
      field("metric_type", &R::MetricType, kOmitEmpty),
      field("name", &R::Name),
      field("search", &R::Search),
      field("stack", &R::Stack));
}

constexpr auto jsonRecord(const GraphMetricCluster*) {
  using R = GraphMetricCluster;
  // Not a copy of the datapoint list: "name" carries kOmitEmpty here but not there. AggregateFunc
  // goes by the longer JSON name "aggregate_function".
  return recordFields("GraphMetricCluster",
      field("aggregate_function", &R::AggregateFunc, kOmitEmpty),
      field("axis", &R::Axis, kOmitEmpty),
      field("color", &R::Color, kOmitEmpty),
      field("data_formula", &R::DataFormula),
      field("hidden", &R::Hidden),
      field("legend_formula", &R::LegendFormula),
      field("metric_cluster", &R::MetricCluster, kOmitEmpty),
      field("name", &R::Name, kOmitEmpty),
      field("stack", &R::Stack));
}

constexpr auto jsonRecord(const GraphComposite*) {
  using R = GraphComposite;
  // No entry has kOmitEmpty, so an unset axis, color or name is still part of the JSON.
  return recordFields("GraphComposite",
      field("axis", &R::Axis),
      field("color", &R::Color),
      field("data_formula", &R::DataFormula),
      field("hidden", &R::Hidden),
      field("legend_formula", &R::LegendFormula),
      field("name", &R::Name),
      field("stack", &R::Stack));
}

constexpr auto jsonRecord(const GraphGuide*) {
  using R = GraphGuide;
  // As with composites, every member is kept, whether set or not.
  return recordFields("GraphGuide",
      field("color", &R::Color),
      field("data_formula", &R::DataFormula),
      field("hidden", &R::Hidden),
      field("legend_formula", &R::LegendFormula),
      field("name", &R::Name));
}

constexpr auto jsonRecord(const GraphAccessKey*) {
  using R = GraphAccessKey;
  // Every entry has kOmitEmpty, so a key with only Active and Key set is sent as just those two
  // members, and false or 0 is never sent explicitly.
  return recordFields("GraphAccessKey",
      field("active", &R::Active, kOmitEmpty),
      field("height", &R::Height, kOmitEmpty),
      field("key", &R::Key, kOmitEmpty),
      field("legend", &R::Legend, kOmitEmpty),
      field("lock_date", &R::LockDate, kOmitEmpty),
      field("lock_mode", &R::LockMode, kOmitEmpty),
      field("lock_range_end", &R::LockRangeEnd, kOmitEmpty),
      field("lock_range_start", &R::LockRangeStart, kOmitEmpty),
      field("lock_show_times", &R::LockShowTimes, kOmitEmpty),
      field("lock_zoom", &R::LockZoom, kOmitEmpty),
      field("nickname", &R::Nickname, kOmitEmpty),
      field("title", &R::Title, kOmitEmpty),
      field("width", &R::Width, kOmitEmpty),
      field("x_labels", &R::XLabels, kOmitEmpty),
      field("y_labels", &R::YLabels, kOmitEmpty));
}

constexpr auto jsonRecord(const OverlayUISpecs*) {
  using R = OverlayUISpecs;
  // All entries may be left out, so specs with nothing set come down to an empty object.
  return recordFields("OverlayUISpecs",
      field("decouple", &R::Decouple, kOmitEmpty),
      field("id", &R::ID, kOmitEmpty),
      field("label", &R::Label, kOmitEmpty),
      field("type", &R::Type, kOmitEmpty),
      field("z", &R::Z, kOmitEmpty));
}

constexpr auto jsonRecord(const OverlayDataOptions*) {
  using R = OverlayDataOptions;
  // GraphUUID is the one member whose JSON name is not its own name in lower case with
  // underscores: it is "graph_id".
  return recordFields("OverlayDataOptions",
      field("alerts", &R::Alerts, kOmitEmpty),
      field("array_output", &R::ArrayOutput, kOmitEmpty),
      field("base_period", &R::BasePeriod, kOmitEmpty),
      field("delay", &R::Delay, kOmitEmpty),
      field("extension", &R::Extension, kOmitEmpty),
      field("graph_title", &R::GraphTitle, kOmitEmpty),
      field("graph_id", &R::GraphUUID, kOmitEmpty),
      field("in_percent", &R::InPercent, kOmitEmpty),
      field("inverse", &R::Inverse, kOmitEmpty),
      field("method", &R::Method, kOmitEmpty),
      field("model", &R::Model, kOmitEmpty),
      field("model_end", &R::ModelEnd, kOmitEmpty),
      field("model_period", &R::ModelPeriod, kOmitEmpty),
      field("model_relative", &R::ModelRelative, kOmitEmpty),
      field("out", &R::Out, kOmitEmpty),
      field("prequel", &R::Prequel, kOmitEmpty),
      field("presets", &R::Presets, kOmitEmpty),
      field("quantiles", &R::Quantiles, kOmitEmpty),
      field("season_length", &R::SeasonLength, kOmitEmpty),
      field("sensitivity", &R::Sensitivity, kOmitEmpty),
      field("single_value", &R::SingleValue, kOmitEmpty),
      field("target_period", &R::TargetPeriod, kOmitEmpty),
      field("time_offset", &R::TimeOffset, kOmitEmpty),
      field("time_shift", &R::TimeShift, kOmitEmpty),
      field("transform", &R::Transform, kOmitEmpty),
      field("version", &R::Version, kOmitEmpty),
      field("window", &R::Window, kOmitEmpty),
      field("x_shift", &R::XShift, kOmitEmpty));
}

constexpr auto jsonRecord(const GraphOverlay*) {
  using R = GraphOverlay;
  // The nested objects lack kOmitEmpty and stay even when empty: an overlay with only ID set to
  // "a" has "id" plus an empty "data_opts" and an empty "ui_specs".
  return recordFields("GraphOverlay",
      field("data_opts", &R::DataOpts),
      field("id", &R::ID, kOmitEmpty),
      field("title", &R::Title, kOmitEmpty),
      field("ui_specs", &R::UISpecs));
}

constexpr auto jsonRecord(const GraphOverlaySet*) {
  using R = GraphOverlaySet;
  // Both members are kept, so a set without overlays still has its "overlays" member.
  return recordFields("GraphOverlaySet",
      field("overlays", &R::Overlays),
      field("title", &R::Title));
}

constexpr auto jsonRecord(const Graph*) {
  using R = Graph;
  // "line_style" and "style" are kept even without a value, while "notes", optional as well, is
  // left out. On the six axis entries kAsString is combined with kOmitEmpty: a MaxLeftY of 100.5
  // is the text "100.5" in JSON, and an absent one is omitted.
  return recordFields("Graph",
      field("access_keys", &R::AccessKeys, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("composites", &R::Composites, kOmitEmpty),
      field("datapoints", &R::Datapoints, kOmitEmpty),
      field("description", &R::Description, kOmitEmpty),
      field("guides", &R::Guides, kOmitEmpty),
      field("line_style", &R::LineStyle),
      field("logarithmic_left_y", &R::LogLeftY, kOmitEmpty | kAsString),
      field("logarithmic_right_y", &R::LogRightY, kOmitEmpty | kAsString),
      field("max_left_y", &R::MaxLeftY, kOmitEmpty | kAsString),
      field("max_right_y", &R::MaxRightY, kOmitEmpty | kAsString),
      field("metric_clusters", &R::MetricClusters, kOmitEmpty),
      field("min_left_y", &R::MinLeftY, kOmitEmpty | kAsString),
      field("min_right_y", &R::MinRightY, kOmitEmpty | kAsString),
      field("notes", &R::Notes, kOmitEmpty),
      field("overlay_sets", &R::OverlaySets, kOmitEmpty),
      field("style", &R::Style),
      field("tags", &R::Tags, kOmitEmpty),
      field("title", &R::Title, kOmitEmpty));
}
// clang-format on

base::Result<Graph> FetchGraph(API& api, const CIDType& cid);
// Gets the whole collection in one request to "/graph". Unlike FetchGraph, it does not write the
// answer to the debug log.
base::Result<std::vector<Graph>> FetchGraphs(API& api);
// A null cfg fails with "invalid graph config (nil)" before any request. The graph returned is
// decoded from the service's answer; cfg itself is not changed, so take the new CID from the
// result.
base::Result<Graph> CreateGraph(API& api, const Graph* cfg);
// Sends the whole record to cfg->CID, not a difference from the stored one, and returns the graph
// decoded from the answer. A null cfg or a malformed CID fails before anything is encoded or sent.
base::Result<Graph> UpdateGraph(API& api, const Graph* cfg);
// Uses only cfg->CID; the other members play no part. Null is refused here, and an empty CID fails
// with "invalid graph CID (none)".
base::Result<bool> DeleteGraph(API& api, const Graph* cfg);
// Takes "/graph/123" or the bare "123" alike. The result is true or an error, never false.
base::Result<bool> DeleteGraphByCID(API& api, const CIDType& cid);
// Without query text and filter values this returns every graph, just as FetchGraphs does.
// Otherwise both are joined in one query with sorted parameter names: the text "a b" with filter f
// holding x and y asks for "/graph?f=x&f=y&search=a+b". A filter with an empty value list is
// skipped.
base::Result<std::vector<Graph>> SearchGraphs(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_GRAPH_H_
