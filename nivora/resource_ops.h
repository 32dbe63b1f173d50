// What every resource's operations share: the provider context they start
// with, the error of an attribute that cannot be stored, lists of texts in
// both directions, and the definition with its operations in one place.
//
//   sdk::Resource resourceGraph() {
//     return makeResource(convertToHelperSchema(graphDescriptions(), graphAttributes()),
//                         {.create = graphCreate, .read = graphRead, .update = graphUpdate,
//                          .del = graphDelete, .exists = graphExists});
//   }
//
//   base::Status graphRead(sdk::Data& d, const sdk::Context& meta) {
//     base::Result<const providerContext*> ctx = contextFor(meta, "graph");
//     if (!ctx) return base::fail(ctx.error());
//     ...
//   }
#ifndef NIVORA_RESOURCE_OPS_H_
#define NIVORA_RESOURCE_OPS_H_

#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/client.h"
#include "base/error.h"
#include "base/format.h"
#include "nivora/provider_context.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

// The context of an operation, which holds the API client. The framework
// always passes the one the provider's configuration returned; anything else
// is "PROVIDER BUG: the <resource> operation received no provider context".
base::Result<const providerContext*> contextFor(const sdk::Context& meta,
                                                std::string_view resource);

// The error of an attribute that could not be stored. The template holds one
// %q, which takes the attribute's name, and "{{err}}", which takes the
// error's text ("Unable to store check %q attribute: {{err}}").
base::Error storeError(std::string_view tmpl, std::string_view attr, const base::Error& err);

// Sets the attribute; a failure is reported as storeError(tmpl, attr, ...).
base::Status storeAttribute(sdk::Data& d, std::string_view attr, const sdk::Value& value,
                            std::string_view tmpl);

// True when an error of the API client says that the object does not exist:
// its text holds "API response code 404:" behind any label. Existence tests
// that take a missing object as gone use it.
bool isNotFound(const base::Error& err);

// The answer of an existence test that fetched the object: found when the
// record carries a CID, and then kept for the read of the same refresh.
template <typename Record>
bool keepIfFound(sdk::Data& d, Record record) {
  if (record.CID.empty()) return false;
  d.keepFetched(std::move(record));
  return true;
}

// The record the existence test of this refresh kept, or else what fetch
// returns: a read fetches only when no existence test ran before it.
template <typename Record, typename Fetch>
base::Result<Record> fetchedOr(sdk::Data& d, Fetch&& fetch) {
  std::any kept = d.takeFetched();
  if (Record* record = std::any_cast<Record>(&kept)) return std::move(*record);
  return fetch();
}

// A list value holding the texts in order.
sdk::Value textList(const std::vector<std::string>& texts);
// The non-empty texts of a list or set value, in order; other elements are
// dropped.
std::vector<std::string> textsOf(const sdk::Value& value);

// One attribute by which objects of a resource are looked up: the attribute
// the host records with a create ("name"), the service's search filter on it
// ("f_name") and the record's member that holds it.
template <typename Record>
struct lookUpMember {
  const char* attr;
  const char* filter;
  std::string Record::*member;
};

template <typename Record>
using searchFunc = base::Result<std::vector<Record>> (*)(
    apiclient::API&, const std::optional<apiclient::SearchQueryType>&,
    const std::optional<apiclient::SearchFilterType>&);

// The look-up of a resource's objects by the texts of its attributes: one
// search with a filter per attribute, then each attribute compared whole, as
// the service's filter may match more. Every attribute must be given. The
// plural names the objects in errors ("error looking up graphs: ...").
template <typename Record>
sdk::LookUpFunc lookUpBy(const char* resource, const char* plural, searchFunc<Record> search,
                         std::vector<lookUpMember<Record>> members) {
  return [=](const std::map<std::string, std::string>& look_for,
             const sdk::Context& meta) -> base::Result<std::vector<std::string>> {
    base::Result<const providerContext*> ctx = contextFor(meta, resource);
    if (!ctx) return base::fail(ctx.error());
    apiclient::SearchFilterType filter;
    for (const lookUpMember<Record>& m : members) {
      auto value = look_for.find(m.attr);
      if (value == look_for.end() || value->second.empty()) {
        return base::fail(
            base::format("a %s is looked up by its %s, and none was given", resource, m.attr));
      }
      filter[m.filter] = {value->second};
    }
    base::Result<std::vector<Record>> found = search(*(*ctx)->client, std::nullopt, filter);
    if (!found) {
      return base::fail(base::wrapf("error looking up %s: {{err}}", found.error(), plural));
    }
    std::vector<std::string> cids;
    for (const Record& r : *found) {
      bool same = std::all_of(members.begin(), members.end(), [&](const lookUpMember<Record>& m) {
        return r.*m.member == look_for.at(m.attr);
      });
      if (same) cids.push_back(r.CID);
    }
    return cids;
  };
}

// The operations of a resource and how it is imported (passed through
// unchanged unless set; none: not importable).
struct resourceOperations {
  sdk::OperationFunc create;
  sdk::OperationFunc read;
  sdk::OperationFunc update;
  sdk::OperationFunc del;
  sdk::ExistsFunc exists;
  std::optional<sdk::Importer> importer = sdk::importPassthrough();
  sdk::LookUpFunc look_up;  // empty: objects are not looked up by their attributes
  sdk::ConfigCheckFunc check_config;
  sdk::PlanCheckFunc check_plan;
};

// The rule check of a resource whose record is built from the data alone: at
// plan the data is that of the create or update to come, so a build that
// fails there fails alike at apply, and the plan shows that error. At
// validation (no stored state) and with values not known yet it says nothing.
sdk::ConfigCheckFunc refusedAtBuild(std::function<base::Status(const sdk::Data& d)> build);

// A resource definition: the schema and the operations.
sdk::Resource makeResource(sdk::Schema schema, resourceOperations ops);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_OPS_H_
