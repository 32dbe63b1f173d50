/*
 * Works out which metrics of the check bundles fit a cluster's queries and writes them into the
 * cluster's JSON. The queries become glob patterns, each bundle's metric names are filtered by
 * them, and the names that remain are repeated for every check of that bundle. Lookups tolerate
 * absent or mistyped members, so an incomplete record contributes less instead of raising an
 * error.
 */
#include "sim/extras.h"

#include <fnmatch.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sim {
namespace {

constexpr char kExtraParam[] = "extra";
constexpr char kMatchingMetrics[] = "_matching_metrics";
constexpr char kMatchingUuidMetrics[] = "_matching_uuid_metrics";

// The parameter may occur several times, once per wanted member, so all pairs are searched and not
// just the first "extra".
bool asked(const QueryParams& params, std::string_view member) {
  return std::any_of(params.begin(), params.end(),
                     [&](const auto& p) { return p.first == kExtraParam && p.second == member; });
}

std::string text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback is static because a reference is returned; otherwise the reference refers into doc,
// which must outlive it.
const nlohmann::json& array(const nlohmann::json& doc, const char* key) {
  static const nlohmann::json kEmpty = nlohmann::json::array();
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? *it : kEmpty;
}

// The names of a bundle's metrics that fit one of the patterns, in order.
std::vector<std::string> matchingNames(const nlohmann::json& bundle,
                                       const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const nlohmann::json& metric : array(bundle, "metrics")) {
    const std::string name = text(metric, "name");
    for (const std::string& pattern : patterns) {
      // With flags 0 a "*" also spans "/" and a leading dot.
      if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
        out.push_back(name);
        // One fitting pattern is enough; going on would list the metric once per fitting query.
        break;
      }
    }
  }
  return out;
}

}  // namespace

bool wantsClusterExtras(const QueryParams* params) {
  return params != nullptr &&
         (asked(*params, kMatchingMetrics) || asked(*params, kMatchingUuidMetrics));
}

void addClusterExtras(nlohmann::json& cluster, const QueryParams& params,
                      const nlohmann::json& bundles) {
  std::vector<std::string> patterns;
  for (const nlohmann::json& query : array(cluster, "queries"))
    patterns.push_back(text(query, "query"));

  nlohmann::json metrics = nlohmann::json::array();
  nlohmann::json by_uuid = nlohmann::json::object();
  for (const nlohmann::json& bundle : bundles) {
    const std::vector<std::string> names = matchingNames(bundle, patterns);
    if (names.empty()) continue;
    const nlohmann::json& checks = array(bundle, "_checks");
    const nlohmann::json& uuids = array(bundle, "_check_uuids");
    for (size_t i = 0; i < checks.size(); ++i) {
      if (!checks[i].is_string()) continue;
      // Check "/check/7" with the name "cpu" gives "/check/7`cpu".
      for (const std::string& name : names)
        metrics.push_back(checks[i].get<std::string>() + "`" + name);
      // UUIDs pair with checks by index, so a check beyond the end of a shorter UUID list still
      // appears in the flat list but not here.
      if (i < uuids.size() && uuids[i].is_string()) by_uuid[uuids[i].get<std::string>()] = names;
    }
  }
  // Without any match a requested member is still written, as an empty list or object.
  if (asked(params, kMatchingMetrics)) cluster[kMatchingMetrics] = std::move(metrics);
  if (asked(params, kMatchingUuidMetrics)) cluster[kMatchingUuidMetrics] = std::move(by_uuid);
}

}  // namespace sim
