/*
 * Fills a metric cluster record from resource data and carries it to and from the API client.
 * ParseConfig ends in Validate, so its status already covers the query check; Create and Update
 * send the record as it stands and do not test it again. ParseConfig sets no CID, so an update
 * needs one put into the record beforehand, while Create takes it from the answer.
 */
#include "nivora/metric_cluster.h"

#include <utility>
#include <vector>

#include "base/format.h"
#include "nivora/provider_context.h"
#include "nivora/resource_ops.h"
#include "nivora/utils.h"

namespace nivora {

base::Status nivoraMetricCluster::ParseConfig(const sdk::Data& d) {
  apiclient::MetricCluster& mc = MetricCluster;

  // An unset description is sent as the empty text.
  if (auto v = d.getIfSet(metricClusterDescriptionAttr)) mc.Description = v->asString();
  mc.Name = d.get(metricClusterNameAttr).asString();

  if (auto v = d.getIfSet(metricClusterQueryAttr)) {
    std::vector<apiclient::MetricQuery> queries;
    for (const sdk::Value& element : v->items()) {
      queries.push_back(apiclient::MetricQuery{
          .Query = element.at(metricClusterDefinitionAttr).asString(),
          .Type = element.at(metricClusterTypeAttr).asString(),
      });
    }
    mc.Queries = std::move(queries);
  }

  if (auto v = d.getIfSet(metricClusterTagsAttr)) mc.Tags = derefStringList(flattenSet(v->asSet()));

  return Validate();
}

base::Status nivoraMetricCluster::Validate() const {
  // Both forms of "no query" are refused: a list that was never set and one that was set but has
  // no elements.
  if (!MetricCluster.Queries || MetricCluster.Queries->empty())
    return base::fail("there must be at least one stream group query present");
  return {};
}

base::Status nivoraMetricCluster::Create(const providerContext& ctx) {
  base::Result<apiclient::MetricCluster> created =
      apiclient::CreateMetricCluster(*ctx.client, &MetricCluster);
  if (!created) return base::fail(created.error());
  MetricCluster.CID = created->CID;
  return {};
}

base::Status nivoraMetricCluster::Update(const providerContext& ctx) {
  base::Result<apiclient::MetricCluster> updated =
      apiclient::UpdateMetricCluster(*ctx.client, &MetricCluster);
  if (!updated) {
    // The error comes before the format's own arguments: it fills {{err}}, and the CID fills %s.
    return base::fail(base::wrapf("Unable to update stream group %s: {{err}}", updated.error(),
                                  MetricCluster.CID));
  }
  return {};
}

base::Result<nivoraMetricCluster> loadMetricCluster(const providerContext& ctx, sdk::Data& d) {
  base::Result<apiclient::MetricCluster> fetched = fetchedOr<apiclient::MetricCluster>(
      d, [&] { return apiclient::FetchMetricCluster(*ctx.client, d.id(), ""); });
  if (!fetched) return base::fail(fetched.error());
  nivoraMetricCluster mc;
  // The fetched record is moved out, so fetched must not be read after this line.
  mc.MetricCluster = std::move(*fetched);
  return mc;
}

}  // namespace nivora
