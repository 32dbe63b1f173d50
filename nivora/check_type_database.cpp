/*
 * Builds the declaration shared by check types that run one SQL query over a DSN. The caller's
 * names fill in the block, API type, hash name and descriptions, while the two required fields,
 * their config keys and their validators are fixed here, so a change to either field reaches each
 * type built through this function.
 */
#include "nivora/check_type_database.h"

#include "apiclient/config/consts.h"
#include "nivora/validators.h"

namespace nivora {

namespace cfg = apiclient::config;

// The state function is taken by value and moved into the `query` field; `dsn` gets none.
checkTypeDecl databaseCheckType(const databaseCheckNames& names, sdk::StateFunc query_state) {
  return checkTypeDecl{
      .block = names.block,
      .api_type = names.api_type,
      .description = names.description,
      .hash_name = names.hash_name,
      .fields =
          {
              // The DSN carries the database's credentials: kept out of plans,
              // diagnostics and logs.
              {.attr = "dsn",
               .key = cfg::DSN,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .sensitive = true,
                          .validate = validateRegexp("dsn", "^.+$")},
               .description = names.dsn_description},
              // Sent as configured; stored and compared trimmed.
              {.attr = "query",
               .key = cfg::SQL,
               .schema = {.type = sdk::Type::kString,
                          .required = true,
                          .validate = validateRegexp("query", ".+"),
                          .state_func = std::move(query_state)},
               .description = "The SQL to use as the query"},
          },
      .leftovers = checkLeftovers::kKept,
  };
}

}  // namespace nivora
