#include "apiclient/check_bundle.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kCheckBundles{
    .name = "check bundle", .plural = "check bundles", .path = "/check_bundle"};

}  // namespace

base::Result<CheckBundle> FetchCheckBundle(API& api, const CIDType& cid) {
  return family::fetch<CheckBundle>(api, kCheckBundles, cid);
}

base::Result<std::vector<CheckBundle>> FetchCheckBundles(API& api) {
  return family::fetchAll<CheckBundle>(api, kCheckBundles);
}

base::Result<CheckBundle> CreateCheckBundle(API& api, const CheckBundle* cfg) {
  return family::create(api, kCheckBundles, cfg);
}

base::Result<CheckBundle> UpdateCheckBundle(API& api, const CheckBundle* cfg) {
  return family::update(api, kCheckBundles, cfg);
}

base::Result<bool> DeleteCheckBundle(API& api, const CheckBundle* cfg) {
  return family::deleteRecord(api, kCheckBundles, cfg);
}

base::Result<bool> DeleteCheckBundleByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kCheckBundles, cid);
}

base::Result<std::vector<CheckBundle>> SearchCheckBundles(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter) {
  return family::search<CheckBundle>(api, kCheckBundles, query, filter);
}

}  // namespace apiclient
