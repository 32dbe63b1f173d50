// Worksheets: collections of graphs and smart queries.
#ifndef APICLIENT_WORKSHEET_H_
#define APICLIENT_WORKSHEET_H_

#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct WorksheetGraph {
  std::string GraphCID;

  bool operator==(const WorksheetGraph&) const = default;
};

struct WorksheetSmartQuery {
  std::string Name;
  // An unset Order and a set but empty one are different values, and operator== tells them apart.
  std::optional<std::vector<std::string>> Order;
  std::string Query;

  bool operator==(const WorksheetSmartQuery&) const = default;
};

// The optional members keep unset apart from empty: a Worksheet whose Notes is nullopt does not
// equal one whose Notes is an empty string. Favorite has an initializer because a bool without one
// would be indeterminate in a default-initialized Worksheet.
struct Worksheet {
  std::string CID;
  std::optional<std::string> Description;
  bool Favorite = false;
  std::optional<std::vector<WorksheetGraph>> Graphs;
  std::optional<std::string> Notes;
  // A plain vector has no unset state, so having no smart queries is simply an empty list here,
  // unlike Graphs and Tags.
  std::vector<WorksheetSmartQuery> SmartQueries;
  std::optional<std::vector<std::string>> Tags;
  std::string Title;

  bool operator==(const Worksheet&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const WorksheetGraph*) {
  using R = WorksheetGraph;
  // The entry name and the member name differ here, so it is the member pointer that ties "graph"
  // to GraphCID.
  return recordFields("WorksheetGraph",
      field("graph", &R::GraphCID));
}

constexpr auto jsonRecord(const WorksheetSmartQuery*) {
  using R = WorksheetSmartQuery;
  return recordFields("WorksheetSmartQuery",
      field("name", &R::Name),
      field("order", &R::Order),
      field("query", &R::Query));
}

constexpr auto jsonRecord(const Worksheet*) {
  using R = Worksheet;
  // Only _cid and smart_queries carry kOmitEmpty; the optional members are listed without it.
  return recordFields("Worksheet",
      field("_cid", &R::CID, kOmitEmpty),
      field("description", &R::Description),
      field("favorite", &R::Favorite),
      field("graphs", &R::Graphs),
      field("notes", &R::Notes),
      field("smart_queries", &R::SmartQueries, kOmitEmpty),
      field("tags", &R::Tags),
      field("title", &R::Title));
}
// clang-format on

base::Result<Worksheet> FetchWorksheet(API& api, const CIDType& cid);
base::Result<std::vector<Worksheet>> FetchWorksheets(API& api);
base::Result<Worksheet> CreateWorksheet(API& api, const Worksheet* cfg);
base::Result<Worksheet> UpdateWorksheet(API& api, const Worksheet* cfg);
base::Result<bool> DeleteWorksheet(API& api, const Worksheet* cfg);
base::Result<bool> DeleteWorksheetByCID(API& api, const CIDType& cid);
// Query and filter are separate optionals, so either can be left as nullopt without the other.
base::Result<std::vector<Worksheet>> SearchWorksheets(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_WORKSHEET_H_
