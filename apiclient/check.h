// Checks: the instances of a check bundle, one per broker that runs it; read
// only.
#ifndef APICLIENT_CHECK_H_
#define APICLIENT_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/check_bundle.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// The check's effective settings, keyed like a bundle's config.
using CheckDetails = CheckBundleConfig;

// Every member is set by the service.
struct Check {
  bool Active = false;
  std::string BrokerCID;
  std::string CheckBundleCID;
  std::string CheckUUID;
  std::string CID;
  CheckDetails Details;
  std::optional<std::vector<std::string>> ReverseURLs;

  bool operator==(const Check&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Check*) {
  using R = Check;
  return recordFields("Check",
      field("_active", &R::Active),
      field("_broker", &R::BrokerCID),
      field("_check_bundle", &R::CheckBundleCID),
      field("_check_uuid", &R::CheckUUID),
      field("_cid", &R::CID),
      field("_details", &R::Details),
      field("_reverse_urls", &R::ReverseURLs));
}
// clang-format on

base::Result<Check> FetchCheck(API& api, const CIDType& cid);
base::Result<std::vector<Check>> FetchChecks(API& api);
base::Result<std::vector<Check>> SearchChecks(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_CHECK_H_
