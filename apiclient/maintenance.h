// Maintenance windows: spans of time in which the alerts of an item are held
// back.
#ifndef APICLIENT_MAINTENANCE_H_
#define APICLIENT_MAINTENANCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct Maintenance {
  std::string CID;
  std::string Item;  // what is under maintenance
  std::string Notes;
  nlohmann::json Severities;  // the severities held back, in whatever form the service uses
  uint32_t Start = 0;         // seconds since the epoch
  uint32_t Stop = 0;
  std::vector<std::string> Tags;
  std::string Type;  // the kind of Item

  bool operator==(const Maintenance&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Maintenance*) {
  using R = Maintenance;
  return recordFields("Maintenance",
      field("_cid", &R::CID, kOmitEmpty),
      field("item", &R::Item, kOmitEmpty),
      field("notes", &R::Notes, kOmitEmpty),
      field("severities", &R::Severities, kOmitEmpty),
      field("start", &R::Start, kOmitEmpty),
      field("stop", &R::Stop, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty),
      field("type", &R::Type, kOmitEmpty));
}
// clang-format on

base::Result<Maintenance> FetchMaintenanceWindow(API& api, const CIDType& cid);
base::Result<std::vector<Maintenance>> FetchMaintenanceWindows(API& api);
base::Result<Maintenance> CreateMaintenanceWindow(API& api, const Maintenance* cfg);
base::Result<Maintenance> UpdateMaintenanceWindow(API& api, const Maintenance* cfg);
base::Result<bool> DeleteMaintenanceWindow(API& api, const Maintenance* cfg);
base::Result<bool> DeleteMaintenanceWindowByCID(API& api, const CIDType& cid);
base::Result<std::vector<Maintenance>> SearchMaintenanceWindows(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_MAINTENANCE_H_
