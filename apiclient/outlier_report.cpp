/*
 * Defines the outlier report operations by expanding the shared family macro with the record type
 * and one constant descriptor.
 */
#include "apiclient/outlier_report.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kOutlierReports{
    .name = "outlier report", .plural = "outlier reports", .path = "/outlier_report"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(OutlierReport, OutlierReports, OutlierReport, kOutlierReports)

}  // namespace apiclient
