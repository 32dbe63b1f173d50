/*
 * Gives read access to alerts: the calls pass the API handle and the constant kAlerts to the
 * shared family helpers and return their results, errors included.
 */
#include "apiclient/alert.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// No log texts are set, since nothing here creates or updates an alert.
constexpr Family kAlerts{.name = "alert", .plural = "alerts", .path = "/alert"};

}  // namespace

base::Result<Alert> FetchAlert(API& api, const CIDType& cid) {
  return family::fetch<Alert>(api, kAlerts, cid);
}

base::Result<std::vector<Alert>> FetchAlerts(API& api) {
  return family::fetchAll<Alert>(api, kAlerts);
}

base::Result<std::vector<Alert>> SearchAlerts(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter) {
  return family::search<Alert>(api, kAlerts, query, filter);
}

}  // namespace apiclient
