// Argument types shared by the object operations of every family.
#ifndef APICLIENT_API_TYPES_H_
#define APICLIENT_API_TYPES_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apiclient {

class API;

// A CID ("/graph/12") or a bare identifier ("12"); absent and empty are alike.
using CIDType = std::optional<std::string>;

// The service's free-text search expression.
using SearchQueryType = std::string;

// Filter name to the values of that filter.
using SearchFilterType = std::map<std::string, std::vector<std::string>>;

}  // namespace apiclient

#endif  // APICLIENT_API_TYPES_H_
