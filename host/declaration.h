// The declaration file (gantrel.json):
//   {"provider": {"nivora": {...}},
//    "variable": {NAME: {...}},
//    "data": {TYPE: {NAME: {...}}},
//    "resource": {TYPE: {NAME: {...}}},
//    "output": {NAME: {...}}}
#ifndef HOST_DECLARATION_H_
#define HOST_DECLARATION_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "host/address.h"
#include "host/outputs.h"
#include "host/schema.h"
#include "host/source_map.h"
#include "host/value.h"
#include "host/variables.h"

namespace host {

struct Declared {
  Address address;
  Json config;  // an object, as written (nested blocks normalised once the schema is known)
  // Its top-level attributes whose value came from a sensitive variable.
  std::set<std::string> sensitive;
};

struct Declaration {
  std::string provider_name;  // empty when the file has no provider section
  Json provider_config = Json::object();
  std::map<std::string, Declared> objects;  // by address text, data sources and resources
  SourceMap source;                         // where each of them is in the file
  Variables variables;
  OutputDeclarations outputs;
};

// "FILE:LINE:COL" of an attribute of a declared object or of the provider
// settings (address "provider NAME"); path is a JSON array of names and
// indexes, empty for the object itself. Where the file leaves the attribute
// out, the block or object that would hold it. "" for an address that is not
// declared.
std::string whereIs(const Declaration& declaration, std::string_view address, const Json& path);

// "FILE:LINE:COL: ADDRESS: attribute "http[0].url": WHAT", with the position
// only when the address is declared and the attribute part only for a
// non-empty path.
std::string attributeProblem(const Declaration& declaration, std::string_view address,
                             const Json& path, std::string_view what);

// Parses the text of a declaration file; file names the file in messages,
// which give the line and column of a syntax error.
base::Result<Declaration> parseDeclaration(std::string_view text, const std::string& file);
base::Result<Declaration> loadDeclaration(const std::string& path);

// Checks the declaration against the schema: known types, references to
// declared objects and to attributes their schema has. Returns every problem,
// each naming the position, the address and the attribute. Normalises nested blocks in place.
std::vector<std::string> checkDeclaration(Declaration& declaration, const ProviderSchema& schema);

// The addresses an object refers to.
std::set<std::string> dependenciesOf(const Declared& object);

}  // namespace host

#endif  // HOST_DECLARATION_H_
