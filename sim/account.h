// The one account of the simulated service, the account of every accepted
// token, and its users; the first user makes every change.
#ifndef SIM_ACCOUNT_H_
#define SIM_ACCOUNT_H_

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace sim {

inline constexpr const char* kAccountCid = "/account/1";
inline constexpr const char* kUserCid = "/user/1";

// The account as the service answers for it; its contact groups and usage
// follow what is stored.
nlohmann::json accountRecord(const std::vector<std::string>& contact_group_cids,
                             size_t check_bundles);

// Four users: the operator (who makes every change) and three colleagues,
// each with an e-mail address and the SMS and XMPP addresses of some.
std::vector<nlohmann::json> defaultUsers();

// Reads a JSON list of user records. A record without "_cid" gets
// "/user/<position>" (counting from 1).
base::Result<std::vector<nlohmann::json>> loadUsers(const std::string& path);

}  // namespace sim

#endif  // SIM_ACCOUNT_H_
