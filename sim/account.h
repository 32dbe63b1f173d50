// The one account and the one user of the simulated service: the account of
// every accepted token, and the user that makes every change.
#ifndef SIM_ACCOUNT_H_
#define SIM_ACCOUNT_H_

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

inline constexpr const char* kAccountCid = "/account/1";
inline constexpr const char* kUserCid = "/user/1";

// The account as the service answers for it; its contact groups and usage
// follow what is stored.
nlohmann::json accountRecord(const std::vector<std::string>& contact_group_cids,
                             size_t check_bundles);

nlohmann::json userRecord();

}  // namespace sim

#endif  // SIM_ACCOUNT_H_
