// The nivora_account data source: reads one account (by default the one the
// API token belongs to) and exposes its address, owner, users, invites,
// contact groups and usage limits. It never changes anything.
#ifndef NIVORA_DATA_SOURCE_NIVORA_ACCOUNT_H_
#define NIVORA_DATA_SOURCE_NIVORA_ACCOUNT_H_

#include "apiclient/account.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

sdk::DataSource dataSourceNivoraAccount();

base::Status dataSourceNivoraAccountRead(sdk::Data& d, const sdk::Context& meta);

// The three computed block lists of an account record, one element per entry
// in record order.
sdk::Value::List accountInvitesToState(const apiclient::Account& a);
sdk::Value::List accountUsageToState(const apiclient::Account& a);
sdk::Value::List accountUsersToState(const apiclient::Account& a);

}  // namespace nivora

#endif  // NIVORA_DATA_SOURCE_NIVORA_ACCOUNT_H_
