// The mysql check type: a DSN and a query run against a MySQL server.
#include <string>

#include "nivora/check_type_database.h"

namespace nivora {
namespace {

// The query as stored: white space removed from both ends.
std::string trimmedQuery(const sdk::Value& value) {
  const std::string& text = value.asString();
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\n\v\f\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

const checkType& checkTypeMySQL() {
  static const checkType type(
      databaseCheckType({.block = "mysql",
                         .api_type = "mysql",
                         .hash_name = "hashCheckMySQL",
                         .description = "MySQL check configuration",
                         .dsn_description = "The connect DSN for the MySQL instance"},
                        trimmedQuery));
  return type;
}

}  // namespace nivora
