// Outlier reports: the service's analysis of which members of a metric
// cluster stray from the rest.
#ifndef APICLIENT_OUTLIER_REPORT_H_
#define APICLIENT_OUTLIER_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// Each member is left out of the JSON when empty, and a missing key or a null leaves it empty on
// reading.
struct OutlierReport {
  std::string CID;
  // Decoding takes only a JSON string or null here; an object in its place fails the whole record.
  std::string Config;  // the report's settings, as the service's own text
  // Zero stands for no value, since it is omitted on writing. The 32-bit range is enforced on
  // reading: 4294967295 is accepted, while 4294967296 or -1 fails the decoding.
  uint32_t Created = 0;
  std::string CreatedBy;
  uint32_t LastModified = 0;
  std::string LastModifiedBy;
  std::string MetricClusterCID;
  std::vector<std::string> Tags;
  std::string Title;

  // Two reports with equal settings but a different LastModified compare unequal.
  bool operator==(const OutlierReport&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const OutlierReport*) {
  using R = OutlierReport;
  // Keys are written in the order listed here, so moving a line changes the encoded bytes.
  return recordFields("OutlierReport",
      field("_cid", &R::CID, kOmitEmpty),
      field("config", &R::Config, kOmitEmpty),
      field("_created", &R::Created, kOmitEmpty),
      field("_created_by", &R::CreatedBy, kOmitEmpty),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      field("metric_cluster", &R::MetricClusterCID, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty),
      field("title", &R::Title, kOmitEmpty));
}
// clang-format on

base::Result<OutlierReport> FetchOutlierReport(API& api, const CIDType& cid);
base::Result<std::vector<OutlierReport>> FetchOutlierReports(API& api);
base::Result<OutlierReport> CreateOutlierReport(API& api, const OutlierReport* cfg);
base::Result<OutlierReport> UpdateOutlierReport(API& api, const OutlierReport* cfg);
base::Result<bool> DeleteOutlierReport(API& api, const OutlierReport* cfg);
base::Result<bool> DeleteOutlierReportByCID(API& api, const CIDType& cid);
base::Result<std::vector<OutlierReport>> SearchOutlierReports(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_OUTLIER_REPORT_H_
