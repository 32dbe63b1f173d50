/*
 * Defines the worksheet operations by expanding one shared macro over a constant description of
 * the family.
 */
#include "apiclient/worksheet.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kWorksheets{.name = "worksheet", .plural = "worksheets", .path = "/worksheet"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(Worksheet, Worksheets, Worksheet, kWorksheets)

}  // namespace apiclient
