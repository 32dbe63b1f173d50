/*
 * Maps a metric cluster between the resource data and the service's record, and supplies the
 * schema, lookup and configuration check that go with it. Create and update parse the data into a
 * nivoraMetricCluster, send it, and finish with the read, so the attributes they leave come from
 * the loaded record. Each of the five operations first asks contextFor for the provider context
 * and returns its error before calling the service. The record's CID is the identifier in the data
 * and links one operation to the next.
 */
#include "nivora/resource_nivora_metric_cluster.h"

#include <string>
#include <string_view>
#include <utility>

#include "apiclient/metric_cluster.h"
#include "base/format.h"
#include "base/sethash.h"
#include "nivora/metric_cluster.h"
#include "nivora/resource_ops.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

const attrDescrs& metricClusterDescriptions() {
  static const attrDescrs descriptions = {
      {metricClusterDescriptionAttr, "A description of the metric cluster"},
      {metricClusterNameAttr, "The name of the metric cluster"},
      {metricClusterQueryAttr, "A metric cluster query definition"},
      {metricClusterTagsAttr, "A list of tags assigned to the metric cluster"},
  };
  return descriptions;
}

const attrDescrs& metricClusterQueryDescriptions() {
  static const attrDescrs descriptions = {
      {metricClusterDefinitionAttr, "A query to select a collection of metric streams"},
      {metricClusterTypeAttr, "The operation to perform on the matching metric streams"},
  };
  return descriptions;
}

const validStringValues& queryTypes() {
  // The type validator checks against this list, so a new operation must be added here before a
  // configuration can use it.
  static const validStringValues types = {
      "average",        "count",  "counter", "counter2",       "counter2_stddev",
      "counter_stddev", "derive", "derive2", "derive2_stddev", "derive_stddev",
      "histogram",      "stddev", "text",
  };
  return types;
}

// The block may be left out, but each element in it needs a definition of at least one character
// and a type from queryTypes.
sdk::AttributePtr queryBlock() {
  attrSchemas attrs = {
      {metricClusterDefinitionAttr,
       sdk::makeAttribute({
           .type = sdk::Type::kString,
           .required = true,
           .validate = validateRegexp(metricClusterDefinitionAttr, ".+"),
       })},
      {metricClusterTypeAttr, sdk::makeAttribute({
                                  .type = sdk::Type::kString,
                                  .required = true,
                                  .validate = validateStringIn(metricClusterTypeAttr, queryTypes()),
                              })},
  };
  auto block = std::make_shared<sdk::Resource>();
  block->schema = convertToHelperSchema(metricClusterQueryDescriptions(), attrs);
  return sdk::makeAttribute({
      .type = sdk::Type::kSet,
      .block = std::move(block),
      .optional = true,
      .min_items = 1,
  });
}

// The %q stands for the attribute's name, which storeAttribute receives next to this pattern, and
// {{err}} for the underlying error.
constexpr std::string_view kStoreError = "Unable to store metric cluster %q attribute: {{err}}";

}  // namespace

sdk::Resource resourceMetricCluster() {
  attrSchemas attrs = {
      {metricClusterDescriptionAttr, sdk::makeAttribute({
                                         .type = sdk::Type::kString,
                                         .optional = true,
                                         .computed = true,
                                         .state_func = suppressWhitespace,
                                     })},
      {metricClusterNameAttr, sdk::makeAttribute({.type = sdk::Type::kString, .required = true})},
      {metricClusterQueryAttr, queryBlock()},
      {metricClusterTagsAttr, tagMakeConfigSchema(metricClusterTagsAttr)},
  };

  return makeResource(convertToHelperSchema(metricClusterDescriptions(), attrs),
                      {.create = metricClusterCreate,
                       .read = metricClusterRead,
                       .update = metricClusterUpdate,
                       .del = metricClusterDelete,
                       .exists = metricClusterExists,
                       .look_up = lookUpBy<apiclient::MetricCluster>(
                           "metric cluster", "metric clusters", apiclient::SearchMetricClusters,
                           {{metricClusterNameAttr, "f_name", &apiclient::MetricCluster::Name}}),
                       .check_config = refusedAtBuild([](const sdk::Data& d) {
                         // A scratch object, since only the parse status matters. Create and
                         // update use the same ParseConfig, so a configuration meets the same
                         // rules in all three places.
                         nivoraMetricCluster mc;
                         return mc.ParseConfig(d);
                       })});
}

int metricClusterQueryChecksum(const sdk::Value& element) {
  const sdk::Value& definition = element.at(metricClusterDefinitionAttr);
  const sdk::Value& type = element.at(metricClusterTypeAttr);
  // A definition of "cpu*" with type "average" is hashed as "cpu*average". Changing the order or
  // the parts changes the hash of existing elements.
  return base::hashText(definition.asString() + type.asString());
}

base::Status metricClusterCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "metric cluster");
  if (!ctx) return base::fail(ctx.error());

  nivoraMetricCluster mc;
  if (base::Status s = mc.ParseConfig(d); !s) {
    return base::fail(
        base::wrapf("error parsing metric cluster schema during create: {{err}}", s.error()));
  }
  if (base::Status s = mc.Create(**ctx); !s)
    return base::fail(base::wrapf("error creating metric cluster: {{err}}", s.error()));

  // Set before the read, which receives only d and meta and has no other way to learn the new CID.
  // If that read fails, the data still identifies the cluster just created.
  d.setId(mc.MetricCluster.CID);
  return metricClusterRead(d, meta);
}

base::Status metricClusterRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "metric cluster");
  if (!ctx) return base::fail(ctx.error());

  base::Result<nivoraMetricCluster> loaded = loadMetricCluster(**ctx, d);
  if (!loaded) return base::fail(loaded.error());
  // Refers into loaded without copying, so loaded must outlive every use of mc below.
  const apiclient::MetricCluster& mc = loaded->MetricCluster;
  d.setId(mc.CID);

  sdk::HashedSet queries(sdk::SetHash{"metricClusterQueryChecksum", metricClusterQueryChecksum});
  // Queries may be absent. The set then stays empty and is still stored below.
  if (mc.Queries) {
    for (const apiclient::MetricQuery& q : *mc.Queries) {
      queries.add(sdk::Value(sdk::Value::Map{
          {metricClusterDefinitionAttr, sdk::Value(q.Query)},
          {metricClusterTypeAttr, sdk::Value(q.Type)},
      }));
    }
  }

  (void)d.set(metricClusterDescriptionAttr, mc.Description);
  (void)d.set(metricClusterNameAttr, mc.Name);
  // A failure here returns after description and name were written but before tags. The set is
  // moved from, so it must not be used afterwards.
  if (base::Status s =
          storeAttribute(d, metricClusterQueryAttr, sdk::Value(std::move(queries)), kStoreError);
      !s) {
    return s;
  }
  return storeAttribute(d, metricClusterTagsAttr, sdk::Value(tagsToState(apiToTags(mc.Tags))),
                        kStoreError);
}

base::Status metricClusterUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "metric cluster");
  if (!ctx) return base::fail(ctx.error());

  nivoraMetricCluster mc;
  if (base::Status s = mc.ParseConfig(d); !s) return s;
  // The parsed object is new, so it takes the CID from the data to make the update address the
  // existing cluster.
  mc.MetricCluster.CID = d.id();
  if (base::Status s = mc.Update(**ctx); !s)
    return base::fail(
        base::wrapf("unable to update metric cluster %q: {{err}}", s.error(), d.id()));
  return metricClusterRead(d, meta);
}

base::Status metricClusterDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "metric cluster");
  if (!ctx) return base::fail(ctx.error());

  if (base::Result<bool> r = apiclient::DeleteMetricClusterByCID(*(*ctx)->client, d.id()); !r)
    return base::fail(
        base::wrapf("unable to delete metric cluster %q: {{err}}", r.error(), d.id()));
  // Reached only when the service call succeeded. After a failure the data keeps its identifier,
  // so the delete can be tried again.
  d.setId("");
  return {};
}

base::Result<bool> metricClusterExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "metric cluster");
  if (!ctx) return base::fail(ctx.error());

  base::Result<apiclient::MetricCluster> mc =
      apiclient::FetchMetricCluster(*(*ctx)->client, d.id(), "");
  if (!mc) {
    // A cluster that is not found is an answer, not a failure. Other errors are passed on, so an
    // outage is not mistaken for a deleted cluster.
    if (isNotFound(mc.error())) return false;
    return base::fail(mc.error());
  }
  return keepIfFound(d, std::move(*mc));
}

}  // namespace nivora
