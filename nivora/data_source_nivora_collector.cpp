/*
 * Declares the schema of a data source and fills its state from one broker record fetched from the
 * service. The schema is handed out together with the read function, which picks the identifier,
 * fetches the record, sets the state's identifier and then stores the attributes. The nested
 * details go through a conversion whose keys and value kinds must match the block declared here,
 * so a new field needs a change in both places.
 */
#include "nivora/data_source_nivora_collector.h"

#include <map>
#include <string>
#include <string_view>

#include "base/format.h"
#include "nivora/resource_ops.h"
#include "nivora/tags.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// Only two attributes have a description; the look-up goes straight to this
// map, so nothing is logged for the others.
std::string describe(std::string_view name) {
  // Built once, on the first call. std::less<> lets find take the string_view without making a
  // std::string key.
  static const std::map<std::string, std::string, std::less<>> descriptions = {
      {"details", "Details associated with individual collectors (a.k.a. broker)"},
      {"tags", "Tags assigned to a collector"},
  };
  auto it = descriptions.find(name);
  // A misspelt name is not reported: it gives an empty description.
  return it == descriptions.end() ? std::string() : it->second;
}

sdk::AttributePtr detailsAttribute() {
  using sdk::Type;
  auto block = std::make_shared<sdk::Resource>();
  const std::pair<const char*, Type> attrs[] = {
      {"cn", Type::kString},   {"external_host", Type::kString}, {"external_port", Type::kInt},
      {"ip", Type::kString},   {"min_version", Type::kInt},      {"port", Type::kInt},
      {"skew", Type::kString}, {"status", Type::kString},        {"version", Type::kInt},
  };
  for (const auto& [name, type] : attrs) {
    // Computed and not optional, so these values come from the read and not from the
    // configuration.
    block->schema.emplace(name, sdk::makeAttribute({.type = type, .computed = true}));
  }
  // Kept out of the table above because a list also needs the kind of its elements, which a pair
  // of name and type cannot carry.
  block->schema.emplace(
      "modules",
      sdk::makeAttribute({.type = Type::kList, .elem = Type::kString, .computed = true}));
  return sdk::makeAttribute({.type = Type::kList,
                             .block = std::move(block),
                             .computed = true,
                             .description = describe("details")});
}

sdk::Schema collectorSchema() {
  using sdk::Type;
  sdk::Schema s;
  s.emplace("details", detailsAttribute());
  // Optional and computed together: a configuration may choose the collector, and the read stores
  // the CID of the record it got. The pattern wants something after the prefix, so "/broker/1"
  // passes while "/broker/" and "1" do not.
  s.emplace("id", sdk::makeAttribute({.type = Type::kString,
                                      .optional = true,
                                      .computed = true,
                                      .validate = validateRegexp("id", "^(/broker/(.+))$")}));
  for (const char* name : {"latitude", "longitude", "name", "type"}) {
    s.emplace(name, sdk::makeAttribute({.type = Type::kString, .computed = true}));
  }
  s.emplace("tags", sdk::makeAttribute({.type = Type::kSet,
                                        .elem = Type::kString,
                                        .optional = true,
                                        .description = describe("tags"),
                                        .validate = validateTag}));
  return s;
}

}  // namespace

sdk::DataSource dataSourceNivoraCollector() {
  return sdk::DataSource{.schema = collectorSchema(), .read = dataSourceNivoraCollectorRead};
}

sdk::Value::List collectorDetailsToState(const apiclient::Broker& b) {
  sdk::Value::List out;
  // A record without details gives an empty list, not an error.
  if (!b.Details) return out;
  for (const apiclient::BrokerDetail& detail : *b.Details) {
    sdk::Value::Map e;
    e.emplace("cn", detail.CN);
    if (detail.ExternalHost) e.emplace("external_host", *detail.ExternalHost);
    // A plain number has no separate absent state, so 0 counts as absent here and for min_version.
    // The port and version fields are optional ones, and a 0 that is present in them is stored.
    if (detail.ExternalPort != 0) e.emplace("external_port", detail.ExternalPort);
    if (detail.IP) e.emplace("ip", *detail.IP);
    if (detail.MinVer != 0) e.emplace("min_version", detail.MinVer);
    // An absent and an empty module list are treated alike: the key is left out.
    if (detail.Modules && !detail.Modules->empty()) {
      sdk::Value::List modules(detail.Modules->begin(), detail.Modules->end());
      e.emplace("modules", std::move(modules));
    }
    if (detail.Port) e.emplace("port", *detail.Port);
    if (detail.Skew) e.emplace("skew", *detail.Skew);
    if (!detail.Status.empty()) e.emplace("status", detail.Status);
    if (detail.Version) e.emplace("version", *detail.Version);
    out.push_back(std::move(e));
  }
  return out;
}

base::Status dataSourceNivoraCollectorRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "collector read");
  if (!ctx) return base::fail(ctx.error());

  std::string cid = d.id();
  // A configured id wins over the identifier already held in the state.
  if (auto id = d.getIfSet("id")) cid = id->asString();

  base::Result<std::optional<apiclient::Broker>> fetched =
      apiclient::FetchBroker(*(*ctx)->client, cid);
  if (!fetched) return base::fail(fetched.error());
  // A body of JSON null decodes to no record, and a record without a CID is
  // no collector: either would leave the data source without an identifier.
  if (!fetched->has_value() || (*fetched)->CID.empty()) {
    return base::fail(base::format("the service returned no collector for %q", cid));
  }
  const apiclient::Broker& b = **fetched;

  d.setId(b.CID);
  // Unlike the plain attributes further down, a failure to store the details ends the read, with
  // the identifier already set.
  if (base::Status s = storeAttribute(d, "details", collectorDetailsToState(b),
                                      "Unable to store collector %q attribute: {{err}}");
      !s) {
    return s;
  }

  sdk::Value::List tags;
  // Without tags the list stays empty and is still passed on to be stored.
  if (b.Tags) tags.assign(b.Tags->begin(), b.Tags->end());
  // Failures to store these are ignored.
  (void)d.set("id", b.CID);
  (void)d.set("latitude", b.Latitude.value_or(""));
  (void)d.set("longitude", b.Longitude.value_or(""));
  (void)d.set("name", b.Name);
  (void)d.set("tags", std::move(tags));
  (void)d.set("type", b.Type);
  return {};
}

}  // namespace nivora
