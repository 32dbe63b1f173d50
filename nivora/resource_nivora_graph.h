// The nivora_graph resource: its schema, its five operations, and the read
// direction of the mapping (a Graph record to resource data).
#ifndef NIVORA_RESOURCE_NIVORA_GRAPH_H_
#define NIVORA_RESOURCE_NIVORA_GRAPH_H_

#include "apiclient/graph.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// Top-level attributes.
inline constexpr char graphDescriptionAttr[] = "description";
inline constexpr char graphLeftAttr[] = "left";
inline constexpr char graphLineStyleAttr[] = "line_style";
inline constexpr char graphNameAttr[] = "name";
inline constexpr char graphNotesAttr[] = "notes";
inline constexpr char graphRightAttr[] = "right";
inline constexpr char graphMetricAttr[] = "metric";
inline constexpr char graphMetricClusterAttr[] = "metric_cluster";
inline constexpr char graphStyleAttr[] = "graph_style";
inline constexpr char graphTagsAttr[] = "tags";

// Attributes of a metric element; the cluster element shares active, axis,
// color and name.
inline constexpr char graphMetricActiveAttr[] = "active";
inline constexpr char graphMetricAlphaAttr[] = "alpha";
inline constexpr char graphMetricAxisAttr[] = "axis";
inline constexpr char graphMetricQuelmAttr[] = "quelm";
inline constexpr char graphMetricCheckAttr[] = "check";
inline constexpr char graphMetricColorAttr[] = "color";
inline constexpr char graphMetricFormulaAttr[] = "formula";
inline constexpr char graphMetricLegendFormulaAttr[] = "legend_formula";
inline constexpr char graphMetricFunctionAttr[] = "function";
inline constexpr char graphMetricMetricTypeAttr[] = "metric_type";
inline constexpr char graphMetricNameAttr[] = "name";
inline constexpr char graphMetricMetricNameAttr[] = "metric_name";
inline constexpr char graphMetricStackAttr[] = "stack";

// Attributes of a metric_cluster element that a metric element lacks.
inline constexpr char graphClusterAggregateAttr[] = "aggregate";
inline constexpr char graphClusterQueryAttr[] = "query";

// Defaults that the service leaves null and the read writes in their place.
inline constexpr char graphDefaultLineStyle[] = "stepped";
inline constexpr char graphDefaultStyle[] = "line";

sdk::Resource resourceGraph();

base::Status graphCreate(sdk::Data& d, const sdk::Context& meta);
base::Status graphRead(sdk::Data& d, const sdk::Context& meta);
base::Status graphUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status graphDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> graphExists(sdk::Data& d, const sdk::Context& meta);

// The second half of graphRead: sets the identifier to the record's CID and
// writes every attribute. A series that cannot be mapped ends it before any
// attribute is written; so does a collection that cannot be stored.
base::Status graphToState(const apiclient::Graph& g, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_GRAPH_H_
