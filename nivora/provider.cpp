/*
 * Declares the provider's settings, registers its data sources and resources, and turns the
 * settings into the context that operations work with. Provider() gathers the schema, the two
 * registries and two hooks in one definition. The first hook, providerConfigure, reads the
 * settings and builds the API client into a providerContext; the second, operationContext, derives
 * from that context the one for a single operation. When the client cannot be built, configuration
 * ends with an error and no context is handed out.
 */
#include "nivora/provider.h"

#include <utility>

#include "base/format.h"
#include "nivora/data_source_nivora_account.h"
#include "nivora/data_source_nivora_collector.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_nivora_contact.h"
#include "nivora/resource_nivora_graph.h"
#include "nivora/resource_nivora_metric.h"
#include "nivora/resource_nivora_metric_cluster.h"
#include "nivora/resource_nivora_rule_set.h"
#include "nivora/resource_nivora_worksheet.h"
#include "sdk/version.h"

namespace nivora {
namespace {

constexpr char kAPIURLAttr[] = "api_url";
constexpr char kAutoTagAttr[] = "auto_tag";
constexpr char kKeyAttr[] = "key";
constexpr char kRequestsPerSecondAttr[] = "requests_per_second";

// The compiler joins adjacent literals, so NIVORA_PUBLIC_API_HOST has to be a macro that expands
// to a string literal; a constant in its place would not compile.
constexpr char kDefaultAPIURL[] = "https://" NIVORA_PUBLIC_API_HOST "/v2";
constexpr char kDefaultTag[] = "author:gantrel";
// Where a missing API token comes from, added to the errors that report one.
constexpr char kMissingTokenHint[] = "set NIVORA_API_TOKEN or the provider's `key`";

const attrDescrs& providerDescriptions() {
  static const attrDescrs descriptions = {
      {kAPIURLAttr, "URL of the Nivora API"},
      {kAutoTagAttr,
       "Signals that the provider should automatically add a tag to all API calls denoting that "
       "the resource was created by Gantrel"},
      {kKeyAttr, "API token used to authenticate with the Nivora API"},
      {kRequestsPerSecondAttr,
       "Largest number of requests per second that the provider sends to the Nivora API, over "
       "all its operations, so that large applies stay inside the account's rate limit; 0 (the "
       "default) sets no limit"},
  };
  return descriptions;
}

// The settings look their descriptions up directly; a missing one is empty.
std::string describe(const attrDescrs& descrs, std::string_view name) {
  auto it = descrs.find(name);
  return it == descrs.end() ? std::string() : it->second;
}

sdk::Schema providerSettings() {
  const attrDescrs& d = providerDescriptions();

  sdk::Attribute api_url;
  api_url.type = sdk::Type::kString;
  api_url.optional = true;
  api_url.description = describe(d, kAPIURLAttr);
  api_url.env_default = {{"NIVORA_API_URL"}, sdk::Value(kDefaultAPIURL)};

  sdk::Attribute auto_tag;
  auto_tag.type = sdk::Type::kBool;
  auto_tag.optional = true;
  auto_tag.description = describe(d, kAutoTagAttr);
  auto_tag.default_value = sdk::Value(false);

  sdk::Attribute key;
  key.type = sdk::Type::kString;
  key.required = true;
  key.sensitive = true;
  key.description = describe(d, kKeyAttr);
  // The fallback is an empty value, so the key, unlike the other settings, has no built-in
  // default: it comes from the configuration or from NIVORA_API_TOKEN, and required_hint names
  // both.
  key.env_default = {{"NIVORA_API_TOKEN"}, sdk::Value()};
  key.required_hint = kMissingTokenHint;

  sdk::Attribute rate{
      .type = sdk::Type::kFloat,
      .optional = true,
      .description = describe(d, kRequestsPerSecondAttr),
      .env_default = {{"NIVORA_REQUESTS_PER_SECOND"}, sdk::Value(0)},
      .validate =
          [](const sdk::Value& v, std::string_view path) {
            sdk::ValidateResult r;
            const double rate = v.asFloat();
            // The negated comparison also refuses NaN, for which rate >= 0 is false; a plain rate
            // < 0 would let it pass. The upper bound refuses infinity along with anything above
            // 1e9. Both 0 and 1e9 themselves are accepted.
            if (!(rate >= 0) || rate > 1e9) {
              r.errors.push_back(base::Error(base::format(
                  "%s must be a number of requests per second from 0 (no limit) up, got %v", path,
                  v)));
            }
            return r;
          },
  };

  return sdk::Schema{
      {kAPIURLAttr, sdk::makeAttribute(std::move(api_url))},
      {kAutoTagAttr, sdk::makeAttribute(std::move(auto_tag))},
      {kKeyAttr, sdk::makeAttribute(std::move(key))},
      {kRequestsPerSecondAttr, sdk::makeAttribute(std::move(rate))},
  };
}

// Registers a definition whether its constructor returns it by value or shared.
template <typename T>
void add(sdk::Registry<T>& registry, const char* name, T definition) {
  // T is deduced from the registry and from the definition, and the two must agree. A shared_ptr
  // argument fails that here and so selects the overload below; a plain value fails there and
  // selects this one.
  registry.emplace_back(name, std::make_shared<T>(std::move(definition)));
}
template <typename T>
void add(sdk::Registry<T>& registry, const char* name, std::shared_ptr<T> definition) {
  // The pointer itself is registered, without a copy of the definition, so a constructor that
  // returns the same shared object each time puts that object into every provider.
  registry.emplace_back(name, std::move(definition));
}

}  // namespace

sdk::Provider Provider() {
  sdk::Provider p;
  p.schema = providerSettings();
  // The registry: data sources first, then resources, each in the order
  // below; a type adds its line in its place as it lands.
  add(p.data_sources, "nivora_account", dataSourceNivoraAccount());
  add(p.data_sources, "nivora_collector", dataSourceNivoraCollector());
  add(p.resources, "nivora_check", resourceCheck());
  add(p.resources, "nivora_contact_group", resourceContactGroup());
  add(p.resources, "nivora_graph", resourceGraph());
  add(p.resources, "nivora_metric", resourceMetric());
  add(p.resources, "nivora_metric_cluster", resourceMetricCluster());
  add(p.resources, "nivora_rule_set", resourceRuleSet());
  add(p.resources, "nivora_worksheet", resourceWorksheet());
  p.configure = providerConfigure;
  p.operation_context = operationContext;
  return p;
}

base::Result<sdk::Context> providerConfigure(sdk::Data& d) {
  const std::string api_url = d.get(kAPIURLAttr).asString();
  const std::string key = d.get(kKeyAttr).asString();

  apiclient::Config config;
  config.URL = api_url;
  config.TokenKey = key;
  config.TokenApp = base::format("Gantrel v%s", sdk::versionString());
  config.RequestsPerSecond = d.get(kRequestsPerSecondAttr).asFloat();

  auto client = apiclient::NewAPI(&config);
  if (!client) {
    // The client's error keeps its text behind the prefix. The hint on where a token comes from is
    // added just for an empty key; with a key present it would point to the wrong cause.
    std::string text = base::wrap("Error initializing Nivora", client.error()).text;
    if (key.empty()) text += std::string("; ") + kMissingTokenHint;
    return base::fail(text);
  }

  // The designated initializers follow the member order of providerContext, as the language
  // requires. The collectors member is left out on purpose of its default, which makes a new cache
  // for each configuration.
  return sdk::Context(providerContext{
      .client = std::move(*client),
      .autoTag = d.get(kAutoTagAttr).asBool(),
      .defaultTag = nivoraTag{kDefaultTag},
  });
}

}  // namespace nivora
