/*
 * Holds the steps that the resource operations share: resolving the provider context before a
 * client call, storing a collection with an error that names its attribute, and assembling
 * operations into a resource. The configuration check made here runs a resource's own record
 * building early, so that its refusal becomes a diagnostic.
 */
#include "nivora/resource_ops.h"

#include "base/format.h"
#include "nivora/utils.h"

namespace nivora {

base::Result<const providerContext*> contextFor(const sdk::Context& meta,
                                                std::string_view resource) {
  // A pointer that is returned is non-null and so is its client, which is why callers dereference
  // both without a test.
  const providerContext* ctx = contextOf(meta);
  if (ctx == nullptr || ctx->client == nullptr) {
    return base::fail(
        base::format("PROVIDER BUG: the %s operation received no provider context", resource));
  }
  return ctx;
}

base::Error storeError(std::string_view tmpl, std::string_view attr, const base::Error& err) {
  return base::wrapf(tmpl, err, attr);
}

base::Status storeAttribute(sdk::Data& d, std::string_view attr, const sdk::Value& value,
                            std::string_view tmpl) {
  if (base::Status s = d.set(attr, value); !s) return base::fail(storeError(tmpl, attr, s.error()));
  return {};
}

bool isNotFound(const base::Error& err) {
  // The status is read from the error's text, so a 404 is recognised inside a longer message too,
  // but only in this exact wording.
  return err.text.find("API response code 404:") != std::string::npos;
}

sdk::Value textList(const std::vector<std::string>& texts) {
  sdk::Value::List out(texts.begin(), texts.end());
  return sdk::Value(std::move(out));
}

std::vector<std::string> textsOf(const sdk::Value& value) {
  return derefStringList(flattenList(value.items()));
}

sdk::ConfigCheckFunc refusedAtBuild(std::function<base::Status(const sdk::Data& d)> build) {
  return [build = std::move(build)](const sdk::Data& d) -> sdk::Diagnostics {
    if (d.mode() != sdk::Data::Mode::kCreate && d.mode() != sdk::Data::Mode::kUpdate) return {};
    // One unknown value anywhere in the configuration skips the whole check, since build would
    // otherwise read a value that is not settled yet.
    for (const auto& [name, value] : d.config()) {
      if (value.containsUnknown()) return {};
    }
    if (base::Status s = build(d); !s) return {sdk::Diagnostic{.summary = s.error().text}};
    return {};
  };
}

sdk::Resource makeResource(sdk::Schema schema, resourceOperations ops) {
  return sdk::Resource{
      .schema = std::move(schema),
      .create = std::move(ops.create),
      .read = std::move(ops.read),
      .update = std::move(ops.update),
      .del = std::move(ops.del),
      .exists = std::move(ops.exists),
      .importer = std::move(ops.importer),
      .look_up = std::move(ops.look_up),
      .check_config = std::move(ops.check_config),
      .check_plan = std::move(ops.check_plan),
  };
}

}  // namespace nivora
