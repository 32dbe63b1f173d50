// The account: its address, users, invitations and usage limits.
#ifndef APICLIENT_ACCOUNT_H_
#define APICLIENT_ACCOUNT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct AccountInvite {
  std::string Email;
  std::string Role;

  // Account's own comparison relies on this one for its Invites vector.
  bool operator==(const AccountInvite&) const = default;
};

// One usage limit; Type names what is limited.
struct AccountLimit {
  // A plain integer has no unset state, so 0 can mean a limit of zero or a value that was never
  // filled in.
  uint32_t Limit = 0;
  std::string Type;
  // Nothing here keeps Used at or below Limit. Both are unsigned, so Limit - Used wraps when Used
  // is larger: 5 - 7 gives 4294967294.
  uint32_t Used = 0;

  bool operator==(const AccountLimit&) const = default;
};

struct AccountUser {
  std::string Role;
  // Its JSON key is "user", without the CID suffix of the member name.
  std::string UserCID;

  bool operator==(const AccountUser&) const = default;
};

// The optional members tell a missing value from an empty one: nullopt and "" compare unequal.
// Plain strings such as Name and Timezone cannot, so an empty one covers both cases.
struct Account {
  std::optional<std::string> Address1;
  std::optional<std::string> Address2;
  std::optional<std::string> CCEmail;
  std::string CID;
  std::optional<std::string> City;
  std::vector<std::string> ContactGroups;
  std::string Country;
  std::optional<std::string> Description;
  std::vector<AccountInvite> Invites;
  std::string Name;
  std::string OwnerCID;
  std::optional<std::string> StateProv;
  std::string Timezone;
  std::string UIBaseURL;
  std::vector<AccountLimit> Usage;
  std::vector<AccountUser> Users;

  // Compares the nested vectors element by element, so the order of users or invitations matters.
  // If a nested type lost its operator==, this one would become deleted.
  bool operator==(const Account&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const AccountInvite*) {
  using R = AccountInvite;
  // Neither field has kOmitEmpty, unlike the fields of the limit and account records.
  return recordFields("AccountInvite",
      field("email", &R::Email),
      field("role", &R::Role));
}

// The pointer parameter is unnamed and never read. Its type alone picks the overload, so a null
// pointer of that type is enough.
constexpr auto jsonRecord(const AccountLimit*) {
  using R = AccountLimit;
  return recordFields("AccountLimit",
      field("_limit", &R::Limit, kOmitEmpty),
      field("_type", &R::Type, kOmitEmpty),
      field("_used", &R::Used, kOmitEmpty));
}

constexpr auto jsonRecord(const AccountUser*) {
  using R = AccountUser;
  return recordFields("AccountUser",
      field("role", &R::Role),
      field("user", &R::UserCID));
}

constexpr auto jsonRecord(const Account*) {
  using R = Account;
  // Ties JSON keys to members, and some differ by more than case: Country is "country_code" and
  // OwnerCID is "_owner". A member added to the struct needs an entry here too, whereas operator==
  // picks it up by itself.
  return recordFields("Account",
      field("address1", &R::Address1, kOmitEmpty),
      field("address2", &R::Address2, kOmitEmpty),
      field("cc_email", &R::CCEmail, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("city", &R::City, kOmitEmpty),
      field("_contact_groups", &R::ContactGroups, kOmitEmpty),
      field("country_code", &R::Country, kOmitEmpty),
      field("description", &R::Description, kOmitEmpty),
      field("invites", &R::Invites, kOmitEmpty),
      field("name", &R::Name, kOmitEmpty),
      field("_owner", &R::OwnerCID, kOmitEmpty),
      field("state_prov", &R::StateProv, kOmitEmpty),
      field("timezone", &R::Timezone, kOmitEmpty),
      field("_ui_base_url", &R::UIBaseURL, kOmitEmpty),
      field("_usage", &R::Usage, kOmitEmpty),
      field("users", &R::Users, kOmitEmpty));
}
// clang-format on

// An absent or empty CID fetches "/account/current", the token's account.
base::Result<Account> FetchAccount(API& api, const CIDType& cid);
base::Result<std::vector<Account>> FetchAccounts(API& api);
base::Result<Account> UpdateAccount(API& api, const Account* cfg);
// Takes no free-text query, unlike the searches of alerts and brokers.
base::Result<std::vector<Account>> SearchAccounts(API& api,
                                                  const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_ACCOUNT_H_
