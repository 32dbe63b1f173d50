// The postgresql check type: a DSN and a query run against a PostgreSQL
// server. The block is "postgresql", the service's type "postgres".
#include "nivora/check_type_database.h"
#include "nivora/utils.h"

namespace nivora {

const checkType& checkTypePostgreSQL() {
  static const checkType type(
      databaseCheckType({.block = "postgresql",
                         .api_type = "postgres",
                         .hash_name = "hashCheckPostgreSQL",
                         .description = "PostgreSQL check configuration",
                         .dsn_description = "The connect DSN for the PostgreSQL instance"},
                        suppressWhitespace));
  return type;
}

}  // namespace nivora
