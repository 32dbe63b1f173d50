#include "sim/account.h"

namespace sim {
namespace {

constexpr size_t kHostLimit = 1000;

}  // namespace

nlohmann::json accountRecord(const std::vector<std::string>& contact_group_cids,
                             size_t check_bundles) {
  return {
      {"_cid", kAccountCid},
      {"_contact_groups", contact_group_cids},
      {"_owner", kUserCid},
      {"_ui_base_url", "https://sim.nivora.test/"},
      {"_usage", {{{"_limit", kHostLimit}, {"_type", "Host"}, {"_used", check_bundles}}}},
      {"address1", "1 Loopback Way"},
      {"address2", nullptr},
      {"cc_email", nullptr},
      {"city", "Localhost"},
      {"country_code", "US"},
      {"description", "Account of the local Nivora simulator"},
      {"invites", {{{"email", "new.operator@example.com"}, {"role", "Normal"}}}},
      {"name", "nivora-sim"},
      {"state_prov", "CA"},
      {"timezone", "UTC"},
      {"users", {{{"role", "Admin"}, {"user", kUserCid}}}},
  };
}

nlohmann::json userRecord() {
  return {
      {"_cid", kUserCid},
      {"contact_info", {{"sms", ""}, {"xmpp", ""}}},
      {"email", "operator@example.com"},
      {"firstname", "Sim"},
      {"lastname", "Operator"},
  };
}

}  // namespace sim
