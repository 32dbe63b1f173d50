/*
 * Gives read access to checks: the calls pass the API handle and the constant kChecks to the
 * shared family helpers and return their results.
 */
#include "apiclient/check.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// Without log texts, as checks are neither created nor updated here.
constexpr Family kChecks{.name = "check", .plural = "checks", .path = "/check"};

}  // namespace

base::Result<Check> FetchCheck(API& api, const CIDType& cid) {
  return family::fetch<Check>(api, kChecks, cid);
}

base::Result<std::vector<Check>> FetchChecks(API& api) {
  return family::fetchAll<Check>(api, kChecks);
}

base::Result<std::vector<Check>> SearchChecks(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter) {
  return family::search<Check>(api, kChecks, query, filter);
}

}  // namespace apiclient
