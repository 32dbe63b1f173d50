/*
 * Maps a worksheet between the configuration, the service's record and the stored state. Create
 * and update fill a fresh record from the configuration, send it and then run the read, so the
 * state comes from the loaded record rather than from what was sent. The worksheet's CID lives in
 * the identifier of the data, which must be set before the read because the load goes by it. Each
 * operation resolves the provider context first and stops if there is none.
 */
#include "nivora/resource_nivora_worksheet.h"

#include <string_view>
#include <utility>

#include "base/format.h"
#include "nivora/resource_ops.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"

namespace nivora {
namespace {

// Every description of a worksheet is the empty text.
const attrDescrs& worksheetDescriptions() {
  static const attrDescrs descriptions = {
      {worksheetTitleAttr, ""}, {worksheetDescriptionAttr, ""}, {worksheetFavouriteAttr, ""},
      {worksheetNotesAttr, ""}, {worksheetGraphsAttr, ""},      {worksheetSmartQueriesAttr, ""},
      {worksheetTagsAttr, ""},
  };
  return descriptions;
}

const attrDescrs& smartQueryDescriptions() {
  static const attrDescrs descriptions = {
      {worksheetSmartQueryNameAttr, ""},
      {worksheetSmartQueryQueryAttr, ""},
  };
  return descriptions;
}

// Both texts are required, so ParseConfig reads them from an element without testing for their
// presence. No maximum is set, so a worksheet may hold several smart queries.
sdk::AttributePtr smartQueriesBlock() {
  attrSchemas attrs = {
      {worksheetSmartQueryNameAttr,
       sdk::makeAttribute({.type = sdk::Type::kString, .required = true})},
      {worksheetSmartQueryQueryAttr,
       sdk::makeAttribute({.type = sdk::Type::kString, .required = true})},
  };
  auto block = std::make_shared<sdk::Resource>();
  block->schema = convertToHelperSchema(smartQueryDescriptions(), attrs);
  return sdk::makeAttribute({.type = sdk::Type::kSet, .block = std::move(block), .optional = true});
}

// Each map carries exactly the keys that smartQueriesBlock declares, so a change to that schema
// has to be matched here and in ParseConfig.
sdk::Value smartQueriesToState(const std::vector<apiclient::WorksheetSmartQuery>& queries) {
  sdk::Value::List out;
  for (const apiclient::WorksheetSmartQuery& q : queries) {
    out.emplace_back(sdk::Value::Map{
        {worksheetSmartQueryNameAttr, sdk::Value(q.Name)},
        {worksheetSmartQueryQueryAttr, sdk::Value(q.Query)},
    });
  }
  return sdk::Value(std::move(out));
}

}  // namespace

nivoraWorksheet newWorksheet() {
  nivoraWorksheet ws;
  ws.Worksheet.Graphs.emplace();
  return ws;
}

// This expects a record without graphs or smart queries, such as newWorksheet gives: both are
// appended, so a second call on the same record would double them. An optional attribute that is
// not set leaves its field as the fresh record had it.
base::Status nivoraWorksheet::ParseConfig(const sdk::Data& d) {
  apiclient::Worksheet& ws = Worksheet;
  ws.Title = d.get(worksheetTitleAttr).asString();
  if (auto v = d.getIfSet(worksheetDescriptionAttr)) ws.Description = v->asString();
  if (auto v = d.getIfSet(worksheetNotesAttr)) ws.Notes = v->asString();
  if (auto v = d.getIfSet(worksheetTagsAttr)) ws.Tags = derefStringList(flattenSet(v->asSet()));

  // newWorksheet has already made this list; the test covers a record built directly, whose absent
  // list the loop below would dereference.
  if (!ws.Graphs) ws.Graphs.emplace();
  if (auto v = d.getIfSet(worksheetGraphsAttr)) {
    for (const sdk::Value& cid : v->items())
      ws.Graphs->push_back(apiclient::WorksheetGraph{.GraphCID = cid.asString()});
  }

  if (auto v = d.getIfSet(worksheetSmartQueriesAttr)) {
    for (const sdk::Value& element : v->items()) {
      // Order goes out as an empty list, since the schema has no attribute to take it from.
      ws.SmartQueries.push_back(apiclient::WorksheetSmartQuery{
          .Name = element.at(worksheetSmartQueryNameAttr).asString(),
          .Order = std::vector<std::string>{},
          .Query = element.at(worksheetSmartQueryQueryAttr).asString(),
      });
    }
  }

  // The schema defaults this to false, so there is a value to read even when the configuration is
  // silent. The attribute is spelled favourite, the record's field Favorite.
  ws.Favorite = d.get(worksheetFavouriteAttr).asBool();
  return {};
}

base::Status nivoraWorksheet::Create(const providerContext& ctx) {
  // Apart from the CID the answer is discarded, which is enough because worksheetCreate reads the
  // worksheet back afterwards.
  base::Result<apiclient::Worksheet> created = apiclient::CreateWorksheet(*ctx.client, &Worksheet);
  if (!created) return base::fail(created.error());
  Worksheet.CID = created->CID;
  return {};
}

base::Status nivoraWorksheet::Update(const providerContext& ctx) {
  base::Result<apiclient::Worksheet> updated = apiclient::UpdateWorksheet(*ctx.client, &Worksheet);
  if (!updated)
    return base::fail(
        base::wrapf("Unable to update worksheet %s: {{err}}", updated.error(), Worksheet.CID));
  return {};
}

base::Result<nivoraWorksheet> loadWorksheet(const providerContext& ctx, sdk::Data& d) {
  base::Result<apiclient::Worksheet> fetched = fetchedOr<apiclient::Worksheet>(
      d, [&] { return apiclient::FetchWorksheet(*ctx.client, d.id()); });
  if (!fetched) return base::fail(fetched.error());
  // A plain record will do, since the loaded one replaces it whole. Its graphs list may therefore
  // be absent, a case that apiToWorksheetGraphs handles.
  nivoraWorksheet ws;
  ws.Worksheet = std::move(*fetched);
  return ws;
}

std::vector<std::string> apiToWorksheetGraphs(const apiclient::Worksheet& ws) {
  std::vector<std::string> out;
  if (!ws.Graphs) return out;
  for (const apiclient::WorksheetGraph& g : *ws.Graphs)
    out.push_back(g.GraphCID);
  return out;
}

// The order of the CIDs does not matter in a set, so the service may list the same graphs in
// another order without a change appearing.
sdk::HashedSet worksheetGraphsToState(const std::vector<std::string>& cids) {
  sdk::HashedSet set;  // the default hash of a text is the plain text hash
  for (const std::string& cid : cids)
    set.add(sdk::Value(cid));
  return set;
}

sdk::Resource resourceWorksheet() {
  attrSchemas attrs = {
      {worksheetTitleAttr, sdk::makeAttribute({.type = sdk::Type::kString, .required = true})},
      {worksheetDescriptionAttr, sdk::makeAttribute({
                                     .type = sdk::Type::kString,
                                     .optional = true,
                                     .state_func = suppressWhitespace,
                                 })},
      {worksheetFavouriteAttr, sdk::makeAttribute({
                                   .type = sdk::Type::kBool,
                                   .optional = true,
                                   .default_value = sdk::Value(false),
                               })},
      {worksheetNotesAttr, sdk::makeAttribute({.type = sdk::Type::kString, .optional = true})},
      {worksheetGraphsAttr, sdk::makeAttribute({
                                .type = sdk::Type::kSet,
                                .elem = sdk::Type::kString,
                                .optional = true,
                            })},
      {worksheetSmartQueriesAttr, smartQueriesBlock()},
      {worksheetTagsAttr, tagMakeConfigSchema(worksheetTagsAttr)},
  };

  // A look-up goes by title alone. The configuration check runs ParseConfig on a throwaway record
  // and involves no client.
  return makeResource(convertToHelperSchema(worksheetDescriptions(), attrs),
                      {.create = worksheetCreate,
                       .read = worksheetRead,
                       .update = worksheetUpdate,
                       .del = worksheetDelete,
                       .exists = worksheetExists,
                       .look_up = lookUpBy<apiclient::Worksheet>(
                           "worksheet", "worksheets", apiclient::SearchWorksheets,
                           {{worksheetTitleAttr, "f_title", &apiclient::Worksheet::Title}}),
                       .check_config = refusedAtBuild(
                           [](const sdk::Data& d) { return newWorksheet().ParseConfig(d); })});
}

base::Status worksheetCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "worksheet");
  if (!ctx) return base::fail(ctx.error());

  nivoraWorksheet ws = newWorksheet();
  if (base::Status s = ws.ParseConfig(d); !s) {
    return base::fail(
        base::wrapf("error parsing worksheet schema during create: {{err}}", s.error()));
  }
  if (base::Status s = ws.Create(**ctx); !s)
    return base::fail(base::wrapf("error creating worksheet: {{err}}", s.error()));

  // The read below loads by this identifier. It is not cleared here if that read fails, so the
  // worksheet just created stays tracked.
  d.setId(ws.Worksheet.CID);
  return worksheetRead(d, meta);
}

base::Status worksheetRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "worksheet");
  if (!ctx) return base::fail(ctx.error());

  base::Result<nivoraWorksheet> loaded = loadWorksheet(**ctx, d);
  if (!loaded) return base::fail(loaded.error());
  // This is a reference into loaded, which must stay alive and unmoved until the last attribute is
  // written.
  const apiclient::Worksheet& ws = loaded->Worksheet;
  d.setId(ws.CID);

  (void)d.set(worksheetTitleAttr, ws.Title);
  (void)d.set(worksheetDescriptionAttr, indirect(ws.Description));
  (void)d.set(worksheetFavouriteAttr, ws.Favorite);
  (void)d.set(worksheetNotesAttr, indirect(ws.Notes));

  // Graphs and tags say "workspace", smart queries "worksheet": both texts
  // are kept as operators have seen them.
  constexpr std::string_view kWorkspace = "Unable to store workspace %q attribute: {{err}}";
  // From here on a failed write ends the read, unlike the scalars above, whose results are
  // dropped. A failure on graphs leaves tags and smart queries unwritten.
  if (base::Status s =
          storeAttribute(d, worksheetGraphsAttr,
                         sdk::Value(worksheetGraphsToState(apiToWorksheetGraphs(ws))), kWorkspace);
      !s) {
    return s;
  }
  if (base::Status s = storeAttribute(d, worksheetTagsAttr,
                                      sdk::Value(tagsToState(apiToTags(ws.Tags))), kWorkspace);
      !s) {
    return s;
  }
  // A smart query's order is the service's own and is not kept.
  return storeAttribute(d, worksheetSmartQueriesAttr, smartQueriesToState(ws.SmartQueries),
                        "unable to store worksheet %q attribute: {{err}}");
}

base::Status worksheetUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "worksheet");
  if (!ctx) return base::fail(ctx.error());

  nivoraWorksheet ws = newWorksheet();
  if (base::Status s = ws.ParseConfig(d); !s) return s;
  // The configuration has no CID attribute, so the fresh record gets its CID here; Update needs it
  // to address the worksheet.
  ws.Worksheet.CID = d.id();
  if (base::Status s = ws.Update(**ctx); !s)
    return base::fail(base::wrapf("unable to update worksheet %q: {{err}}", s.error(), d.id()));
  return worksheetRead(d, meta);
}

base::Status worksheetDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "worksheet");
  if (!ctx) return base::fail(ctx.error());

  // Any error, a 404 included, returns here with the identifier still in place.
  if (base::Result<bool> r = apiclient::DeleteWorksheetByCID(*(*ctx)->client, d.id()); !r)
    return base::fail(base::wrapf("unable to delete worksheet %q: {{err}}", r.error(), d.id()));
  d.setId("");
  return {};
}

base::Result<bool> worksheetExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "worksheet");
  if (!ctx) return base::fail(ctx.error());

  base::Result<apiclient::Worksheet> ws = apiclient::FetchWorksheet(*(*ctx)->client, d.id());
  if (!ws) {
    // A 404 means the worksheet is absent, which is an answer and not a failure. Any other code,
    // such as 500, comes back as an error, so an outage is not mistaken for a deletion.
    if (isNotFound(ws.error())) return false;
    return base::fail(ws.error());
  }
  return keepIfFound(d, std::move(*ws));
}

}  // namespace nivora
