// The members that the service owns ("_cid", "_created", the per-collector
// checks of a check bundle, ...) and sets on every record it stores.
#ifndef SIM_SERVICE_MEMBERS_H_
#define SIM_SERVICE_MEMBERS_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/kind.h"

namespace sim {

// A random identifier in the 36-character UUID text form.
std::string newUuid();

// Drops every top-level "_" member that the client sent and sets the service's
// own. Members that the kind's record lacks are dropped later by its encoder,
// so each record keeps exactly its own spelling ("_last_modifed_by" or
// "_last_modified_by"). Fails for a check bundle that names a collector the
// service does not serve, for a contact group that names a user it does not
// serve, and for a rule set whose "check" is no check of a stored check
// bundle.
base::Status setServiceMembers(std::string_view kind_path, nlohmann::json& record,
                               const ServiceContext& ctx);

}  // namespace sim

#endif  // SIM_SERVICE_MEMBERS_H_
