#include "apiclient/worksheet.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kWorksheets{.name = "worksheet", .plural = "worksheets", .path = "/worksheet"};

}  // namespace

base::Result<Worksheet> FetchWorksheet(API& api, const CIDType& cid) {
  return family::fetch<Worksheet>(api, kWorksheets, cid);
}

base::Result<std::vector<Worksheet>> FetchWorksheets(API& api) {
  return family::fetchAll<Worksheet>(api, kWorksheets);
}

base::Result<Worksheet> CreateWorksheet(API& api, const Worksheet* cfg) {
  return family::create(api, kWorksheets, cfg);
}

base::Result<Worksheet> UpdateWorksheet(API& api, const Worksheet* cfg) {
  return family::update(api, kWorksheets, cfg);
}

base::Result<bool> DeleteWorksheet(API& api, const Worksheet* cfg) {
  return family::deleteRecord(api, kWorksheets, cfg);
}

base::Result<bool> DeleteWorksheetByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kWorksheets, cid);
}

base::Result<std::vector<Worksheet>> SearchWorksheets(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter) {
  return family::search<Worksheet>(api, kWorksheets, query, filter);
}

}  // namespace apiclient
