// The nivora_metric resource: a metric declared on its own, which lives only
// in the host's state. None of its operations calls the service.
#ifndef NIVORA_RESOURCE_NIVORA_METRIC_H_
#define NIVORA_RESOURCE_NIVORA_METRIC_H_

#include "base/error.h"
#include "nivora/schema_assembly.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// The description map of a metric, shared by nivora_metric and the metric
// block of nivora_check.
const attrDescrs& metricDescriptions();

// The five metric attributes, built afresh, with the validator of type that
// the caller chooses (the check's block and the resource differ there).
attrSchemas metricAttributes(sdk::ValidateFunc validate_type);

sdk::Resource resourceMetric();

base::Status metricCreate(sdk::Data& d, const sdk::Context& meta);
base::Status metricRead(sdk::Data& d, const sdk::Context& meta);
base::Status metricUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status metricDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> metricExists(sdk::Data& d, const sdk::Context& meta);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_METRIC_H_
