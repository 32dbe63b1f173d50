/*
 * Binds the account calls to the shared family helpers through one constant descriptor, kAccounts.
 * The calls pass the API handle and that descriptor on and return the helper's result, errors
 * included; nothing is kept between calls.
 */
#include "apiclient/account.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// No createLog is set, as accounts have an update call but no create call.
constexpr Family kAccounts{.name = "account",
                           .plural = "accounts",
                           .path = "/account",
                           .updateLog = "account update, sending JSON: %s"};

}  // namespace

base::Result<Account> FetchAccount(API& api, const CIDType& cid) {
  // The absence test must come first: cid->empty() on an optional without a value is undefined
  // behaviour.
  if (!cid || cid->empty()) return family::fetchPath<Account>(api, kAccounts, "/account/current");
  return family::fetch<Account>(api, kAccounts, cid);
}

base::Result<std::vector<Account>> FetchAccounts(API& api) {
  return family::fetchAll<Account>(api, kAccounts);
}

base::Result<Account> UpdateAccount(API& api, const Account* cfg) {
  return family::update(api, kAccounts, cfg);
}

base::Result<std::vector<Account>> SearchAccounts(API& api,
                                                  const std::optional<SearchFilterType>& filter) {
  // Accounts are searched by filter alone, so the query slot is nullopt. A filter that encodes to
  // nothing becomes a plain listing.
  std::string encoded = family::searchQuery(std::nullopt, filter);
  if (encoded.empty()) return FetchAccounts(api);
  return family::searchWith<Account>(api, kAccounts, encoded, std::nullopt);  // unlabelled
}

}  // namespace apiclient
