/*
 * Declares the schema of a metric and runs its lifecycle on the resource data passed in. Create,
 * read and update each parse that data into a local nivoraMetric and then call one method on it,
 * so nothing is kept between calls except what the data holds. The identifier ties the calls
 * together: create makes one if it is absent, exists tests for it, and delete changes nothing
 * else.
 */
#include "nivora/resource_nivora_metric.h"

#include "nivora/metric.h"
#include "nivora/resource_ops.h"
#include "nivora/tags.h"
#include "nivora/validators.h"

namespace nivora {
const attrDescrs& metricDescriptions() {
  // Built on the first call and kept as a static, so the returned reference stays valid for later
  // callers.
  static const attrDescrs descriptions = {
      {metricActiveAttr, "Enables or disables the metric"},
      {metricNameAttr, "Name of the metric"},
      {metricTagsAttr, "Tags assigned to the metric"},
      {metricTypeAttr, "Type of metric (e.g. numeric, histogram, text)"},
      {metricUnitAttr, "The unit of measurement for a metric"},
  };
  return descriptions;
}

attrSchemas metricAttributes(sdk::ValidateFunc validate_type) {
  sdk::Attribute active;
  active.type = sdk::Type::kBool;
  active.optional = true;
  active.default_value = sdk::Value(true);

  sdk::Attribute name;
  name.type = sdk::Type::kString;
  name.required = true;
  name.validate = validateRegexp(metricNameAttr, "[\\S]+");

  sdk::Attribute type;
  type.type = sdk::Type::kString;
  type.required = true;
  type.validate = std::move(validate_type);

  sdk::Attribute unit;
  unit.type = sdk::Type::kString;
  unit.optional = true;
  unit.default_value = sdk::Value("");
  unit.validate = validateRegexp(metricUnitAttr, "^.*$");

  return attrSchemas{
      {metricActiveAttr, sdk::makeAttribute(std::move(active))},
      {metricNameAttr, sdk::makeAttribute(std::move(name))},
      {metricTagsAttr, tagMakeConfigSchema(metricTagsAttr)},
      {metricTypeAttr, sdk::makeAttribute(std::move(type))},
      {metricUnitAttr, sdk::makeAttribute(std::move(unit))},
  };
}

sdk::Resource resourceMetric() {
  const validStringValues types{"quelm", "composite", "histogram", "numeric", "text"};
  return makeResource(convertToHelperSchema(metricDescriptions(), metricAttributes(validateStringIn(
                                                                      metricTypeAttr, types))),
                      {.create = metricCreate,
                       .read = metricRead,
                       .update = metricUpdate,
                       .del = metricDelete,
                       .exists = metricExists});
}

base::Status metricCreate(sdk::Data& d, const sdk::Context& meta) {
  metricID id = d.id();
  // An identifier already in the data is reused. If a new one cannot be made, create returns
  // before anything is parsed.
  if (id.empty()) {
    base::Result<metricID> made = newMetricID();
    if (!made) return base::fail(base::wrapf("metric ID creation failed: {{err}}", made.error()));
    id = *made;
  }

  nivoraMetric m;
  if (base::Status s = m.ParseConfig(id, d); !s) {
    return base::fail(base::wrapf("error parsing metric schema during create: {{err}}", s.error()));
  }
  if (base::Status s = m.Create(d); !s)
    return base::fail(base::wrapf("error creating metric: {{err}}", s.error()));
  // The read parses under d.id(), not the local id, so the data must carry the identifier by this
  // point.
  return metricRead(d, meta);
}

base::Status metricRead(sdk::Data& d, const sdk::Context&) {
  nivoraMetric m;
  // The values make a round trip: parsed out of d here, then written back to it by SaveState. A
  // parse failure returns before the write.
  if (base::Status s = m.ParseConfig(d.id(), d); !s) {
    return base::fail(base::wrapf("error parsing metric schema during read: {{err}}", s.error()));
  }
  if (base::Status s = m.SaveState(d); !s)
    return base::fail(base::wrapf("error saving metric during read: {{err}}", s.error()));
  return {};
}

base::Status metricUpdate(sdk::Data& d, const sdk::Context&) {
  nivoraMetric m;
  if (base::Status s = m.ParseConfig(d.id(), d); !s) {
    return base::fail(base::wrapf("error parsing metric schema during update: {{err}}", s.error()));
  }
  if (base::Status s = m.Update(d); !s)
    return base::fail(base::wrapf("error updating metric: {{err}}", s.error()));
  // Unlike create, update ends without a read, so the data stays as m.Update left it.
  return {};
}

base::Status metricDelete(sdk::Data& d, const sdk::Context&) {
  d.setId("");
  return {};
}

base::Result<bool> metricExists(sdk::Data& d, const sdk::Context&) {
  // No lookup is made, so this never returns an error.
  return !d.id().empty();
}

}  // namespace nivora
