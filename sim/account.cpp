/*
 * Builds the JSON records of the simulated account and its users. In the account only the contact
 * group list and the usage count vary, taken from the arguments on each call; the users are either
 * the built-in four or read from a JSON file.
 */
#include "sim/account.h"

#include "sim/state_file.h"

namespace sim {
namespace {

constexpr size_t kHostLimit = 1000;

}  // namespace

nlohmann::json accountRecord(const std::vector<std::string>& contact_group_cids,
                             size_t check_bundles) {
  // The extra pair of braces in _usage, invites and users makes each a list of one object; without
  // it the JSON library would build a bare object. With three check bundles _used is 3, and
  // nothing caps it at the limit.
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

// The first record must keep the CID in kUserCid, which the account names as owner and admin. An
// SMS or XMPP address that a user lacks is stored as empty text.
std::vector<nlohmann::json> defaultUsers() {
  const auto user = [](int n, const char* first, const char* last, const char* email,
                       const char* sms, const char* xmpp) {
    return nlohmann::json{
        {"_cid", "/user/" + std::to_string(n)},
        {"contact_info", {{"sms", sms}, {"xmpp", xmpp}}},
        {"email", email},
        {"firstname", first},
        {"lastname", last},
    };
  };
  return {
      user(1, "Sim", "Operator", "operator@example.com", "", ""),
      user(2, "Ada", "Oncall", "ada@example.com", "+15550102", "ada@jabber.example.com"),
      user(3, "Ben", "Builder", "ben@example.com", "+15550103", ""),
      user(4, "Cy", "Chat", "cy@example.com", "", "cy@jabber.example.com"),
  };
}

base::Result<std::vector<nlohmann::json>> loadUsers(const std::string& path) {
  return loadRecordList(path, "users", "user", "/user/");
}

}  // namespace sim
