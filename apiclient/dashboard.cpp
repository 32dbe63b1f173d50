#include "apiclient/dashboard.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// Three labels keep their misspelling: callers match on these texts.
constexpr Family kDashboards{.name = "dashboard",
                             .plural = "dashboards",
                             .path = "/dashboard",
                             .fetchLabel = "fetching dashobard",
                             .updateLabel = "updating dashobard",
                             .searchParseLabel = "parsing dashobards"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(Dashboard, Dashboards, Dashboard, kDashboards)

}  // namespace apiclient
