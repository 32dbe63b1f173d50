// The nivora_worksheet resource: a titled collection of graphs, given by
// their CIDs, and of saved smart queries that select further graphs.
#ifndef NIVORA_RESOURCE_NIVORA_WORKSHEET_H_
#define NIVORA_RESOURCE_NIVORA_WORKSHEET_H_

#include <string>
#include <vector>

#include "apiclient/worksheet.h"
#include "base/error.h"
#include "sdk/hashed_set.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

struct providerContext;  // provider_context.h

inline constexpr char worksheetTitleAttr[] = "title";
inline constexpr char worksheetDescriptionAttr[] = "description";
inline constexpr char worksheetFavouriteAttr[] = "favourite";
inline constexpr char worksheetNotesAttr[] = "notes";
inline constexpr char worksheetGraphsAttr[] = "graphs";
inline constexpr char worksheetSmartQueriesAttr[] = "smart_queries";
inline constexpr char worksheetTagsAttr[] = "tags";
// Attributes of a smart_queries element.
inline constexpr char worksheetSmartQueryNameAttr[] = "name";
inline constexpr char worksheetSmartQueryQueryAttr[] = "query";

struct nivoraWorksheet {
  apiclient::Worksheet Worksheet;

  // Fills the record from the configuration; never fails.
  base::Status ParseConfig(const sdk::Data& d);
  // Sends the record and keeps the CID the service assigned.
  base::Status Create(const providerContext& ctx);
  // Sends the record to its CID; the answer is dropped.
  base::Status Update(const providerContext& ctx);
};

// A worksheet to fill from configuration: its graphs list is present and
// empty, so that it is sent as [] and never as null.
nivoraWorksheet newWorksheet();

// Fetches a worksheet by its CID; the client's error unchanged.
// The record of d's identifier: the one the existence test of the same
// refresh kept, else fetched.
base::Result<nivoraWorksheet> loadWorksheet(const providerContext& ctx, sdk::Data& d);

// The graph CID of each entry, in order; an absent list gives none.
std::vector<std::string> apiToWorksheetGraphs(const apiclient::Worksheet& ws);
// The CIDs as a set keyed by the plain text hash.
sdk::HashedSet worksheetGraphsToState(const std::vector<std::string>& cids);

sdk::Resource resourceWorksheet();

base::Status worksheetCreate(sdk::Data& d, const sdk::Context& meta);
base::Status worksheetRead(sdk::Data& d, const sdk::Context& meta);
base::Status worksheetUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status worksheetDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> worksheetExists(sdk::Data& d, const sdk::Context& meta);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_WORKSHEET_H_
