// What the two database check types share: a DSN and one SQL query whose
// result becomes the check's metrics.
#ifndef NIVORA_CHECK_TYPE_DATABASE_H_
#define NIVORA_CHECK_TYPE_DATABASE_H_

#include "nivora/check_type.h"

namespace nivora {

struct databaseCheckNames {
  const char* block;            // "mysql"
  const char* api_type;         // "mysql"
  const char* hash_name;        // "hashCheckMySQL"
  const char* description;      // of the block
  const char* dsn_description;  // of its `dsn`
};

// The declaration of a database type, with the state form of `query` (the
// stored text is the query trimmed at both ends).
checkTypeDecl databaseCheckType(const databaseCheckNames& names, sdk::StateFunc query_state);

}  // namespace nivora

#endif  // NIVORA_CHECK_TYPE_DATABASE_H_
