// The declaration file (gantrel.json):
//   {"provider": {"nivora": {...}},
//    "data": {TYPE: {NAME: {...}}},
//    "resource": {TYPE: {NAME: {...}}}}
#ifndef HOST_DECLARATION_H_
#define HOST_DECLARATION_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "host/address.h"
#include "host/schema.h"
#include "host/value.h"

namespace host {

struct Declared {
  Address address;
  Json config;  // an object, as written (nested blocks normalised once the schema is known)
};

struct Declaration {
  std::string provider_name;  // empty when the file has no provider section
  Json provider_config = Json::object();
  std::map<std::string, Declared> objects;  // by address text, data sources and resources
};

// Parses the text of a declaration file; file names the file in messages,
// which give the line and column of a syntax error.
base::Result<Declaration> parseDeclaration(std::string_view text, const std::string& file);
base::Result<Declaration> loadDeclaration(const std::string& path);

// Checks the declaration against the schema: known types, references to
// declared objects and to attributes their schema has. Returns every problem,
// each naming the address and attribute. Normalises nested blocks in place.
std::vector<std::string> checkDeclaration(Declaration& declaration, const ProviderSchema& schema);

// The addresses an object refers to.
std::set<std::string> dependenciesOf(const Declared& object);

}  // namespace host

#endif  // HOST_DECLARATION_H_
