#include "apiclient/maintenance.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// The fetch label keeps its misspelling: callers match on this text.
constexpr Family kMaintenanceWindows{.name = "maintenance window",
                                     .plural = "maintenance windows",
                                     .path = "/maintenance",
                                     .fetchLabel = "fetching maitenance window"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(MaintenanceWindow, MaintenanceWindows, Maintenance,
                                   kMaintenanceWindows)

}  // namespace apiclient
