// The object operations, written once for every family of the service's
// objects (graphs, check bundles, ...). A family is named by a Family value;
// the typed operations of each object file (FetchGraph, CreateGraph, ...) are
// one-line calls of the templates here.
//
// Texts follow one pattern with the family's names in place: "invalid graph
// CID (none)", "fetching graph", "parsing graphs", "fetch graph, received
// JSON: %s". A Family may replace the few texts in which a family departs
// from it.
#ifndef APICLIENT_FAMILY_H_
#define APICLIENT_FAMILY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/client.h"
#include "apiclient/record_codec.h"
#include "base/error.h"
#include "base/format.h"

namespace apiclient {

struct Family {
  std::string_view name;    // "graph", "check bundle"
  std::string_view plural;  // "graphs"
  std::string_view path;    // "/graph"; CIDs are this, "/" and an identifier
  // Replacements of the usual texts; empty keeps the usual one.
  std::string_view fetchLabel = {};        // "fetching <name>"
  std::string_view updateLabel = {};       // "updating <name>"
  std::string_view searchParseLabel = {};  // "parsing <plural>", decoding a search answer
  std::string_view fetchLog = {};          // "fetch <name>, received JSON: %s"
  std::string_view createLog = {};         // "create <name>, sending JSON: %s"
  std::string_view updateLog = {};         // "update <name>, sending JSON: %s"
  bool labelUpdateEncoding = false;        // an update's encoding failure gets the update label
};

namespace family {

std::string fetchLabel(const Family& f);
std::string updateLabel(const Family& f);
std::string searchParseLabel(const Family& f);
std::string fetchLog(const Family& f);
std::string createLog(const Family& f);
std::string updateLog(const Family& f);

// "invalid <name> config (nil)", for an absent record.
base::Error invalidConfig(const Family& f);

// Checks a CID used unchanged as the request path: it must be the family's
// path, "/" and at least one character, and it must not hold "..", "?", "#"
// or a control character (identifiers given for import reach this path).
// Error: "invalid <name> CID (<cid>)".
base::Status checkCID(const Family& f, std::string_view cid);

// The request path of a CID argument: an absent or empty one fails with
// "invalid <name> CID (none)"; a text that does not begin with the family's
// path is taken as a bare identifier and prefixed with it and "/".
base::Result<std::string> cidPath(const Family& f, const CIDType& cid);

// The form-encoded search query ("f=x&f=y&search=a+b"): the "search"
// parameter when the query text is present and not empty, and every filter
// value; empty when there is neither.
std::string searchQuery(const std::optional<SearchQueryType>& query,
                        const std::optional<SearchFilterType>& filter);

// Logs line(f) (a format with one %s) with the body when the handle debugs;
// the line is made only then.
void debugLog(API& api, std::string (*line)(const Family&), const Family& f, std::string_view body);

// Decodes body into a T; a failure is labelled (no label: returned as is).
template <typename T>
base::Result<T> parse(std::string_view body, std::optional<std::string_view> label) {
  auto value = decode<T>(body);
  if (!value && label) return base::fail(base::wrap(*label, value.error()));
  return value;
}

std::string parseOneLabel(const Family& f);   // "parsing <name>"
std::string parseListLabel(const Family& f);  // "parsing <plural>"

// Decodes body into a T; a failure is labelled label(f), made only then.
template <typename T>
base::Result<T> parse(std::string_view body, const Family& f, std::string (*label)(const Family&)) {
  auto value = decode<T>(body);
  if (!value) return base::fail(base::wrap(label(f), value.error()));
  return value;
}

// GET path (already checked) and decode one T, logging the answer.
template <typename T>
base::Result<T> fetchPath(API& api, const Family& f, const std::string& path) {
  auto body = api.Get(path);
  if (!body) return base::fail(base::wrap(fetchLabel(f), body.error()));
  debugLog(api, fetchLog, f, *body);
  return parse<T>(*body, f, parseOneLabel);
}

template <typename R>
base::Result<R> fetch(API& api, const Family& f, const CIDType& cid) {
  auto path = cidPath(f, cid);
  if (!path) return std::unexpected(path.error());
  return fetchPath<R>(api, f, *path);
}

// GET the whole collection (path: the family's path, perhaps with a query).
template <typename R>
base::Result<std::vector<R>> fetchAll(API& api, const Family& f, const std::string& path) {
  auto body = api.Get(path);
  if (!body) return base::fail(base::wrap("fetching " + std::string(f.plural), body.error()));
  return parse<std::vector<R>>(*body, f, parseListLabel);
}

template <typename R>
base::Result<std::vector<R>> fetchAll(API& api, const Family& f) {
  return fetchAll<R>(api, f, std::string(f.path));
}

template <typename R>
base::Result<R> create(API& api, const Family& f, const R* cfg) {
  if (cfg == nullptr) return base::fail(invalidConfig(f));
  auto json = encode(*cfg);
  if (!json) return std::unexpected(json.error());
  debugLog(api, createLog, f, *json);
  auto body = api.Post(f.path, *json);
  if (!body) return base::fail(base::wrap("creating " + std::string(f.name), body.error()));
  return parse<R>(*body, f, parseOneLabel);
}

// PUT cfg to cid, which is used unchanged: an update never prefixes.
template <typename R>
base::Result<R> updateAt(API& api, const Family& f, std::string_view cid, const R& cfg) {
  if (auto ok = checkCID(f, cid); !ok) return std::unexpected(ok.error());
  auto json = encode(cfg);
  if (!json) {
    if (f.labelUpdateEncoding) return base::fail(base::wrap(updateLabel(f), json.error()));
    return std::unexpected(json.error());
  }
  debugLog(api, updateLog, f, *json);
  auto body = api.Put(cid, *json);
  if (!body) return base::fail(base::wrap(updateLabel(f), body.error()));
  return parse<R>(*body, f, parseOneLabel);
}

template <typename R>
base::Result<R> update(API& api, const Family& f, const R* cfg) {
  if (cfg == nullptr) return base::fail(invalidConfig(f));
  return updateAt(api, f, cfg->CID, *cfg);
}

base::Result<bool> deleteByCID(API& api, const Family& f, const CIDType& cid);

template <typename R>
base::Result<bool> deleteRecord(API& api, const Family& f, const R* cfg) {
  if (cfg == nullptr) return base::fail(invalidConfig(f));
  return deleteByCID(api, f, cfg->CID);
}

// GET the collection with an encoded search query (not empty), decoding
// failures labelled with parseLabel (none: unlabelled).
template <typename R>
base::Result<std::vector<R>> searchWith(API& api, const Family& f, const std::string& query,
                                        std::optional<std::string_view> parseLabel) {
  auto body = api.Get(std::string(f.path) + "?" + query);
  if (!body) return base::fail(base::wrap("searching " + std::string(f.plural), body.error()));
  return parse<std::vector<R>>(*body, parseLabel);
}

template <typename R>
base::Result<std::vector<R>> search(API& api, const Family& f,
                                    const std::optional<SearchQueryType>& query,
                                    const std::optional<SearchFilterType>& filter) {
  std::string encoded = searchQuery(query, filter);
  if (encoded.empty()) return fetchAll<R>(api, f);
  return searchWith<R>(api, f, encoded, searchParseLabel(f));
}

}  // namespace family
}  // namespace apiclient

#endif  // APICLIENT_FAMILY_H_

// Defines, in namespace apiclient, the seven operations of a family that has
// them all: Fetch<Name>, Fetch<Names>, Create<Name>, Update<Name>,
// Delete<Name>, Delete<Name>ByCID and Search<Names>, for record type Record
// and the Family value family. Their declarations stay in the object's header.
#define APICLIENT_DEFINE_FAMILY_OPERATIONS(Name, Names, Record, family_value)                      \
  base::Result<Record> Fetch##Name(API& api, const CIDType& cid) {                                 \
    return family::fetch<Record>(api, family_value, cid);                                          \
  }                                                                                                \
  base::Result<std::vector<Record>> Fetch##Names(API& api) {                                       \
    return family::fetchAll<Record>(api, family_value);                                            \
  }                                                                                                \
  base::Result<Record> Create##Name(API& api, const Record* cfg) {                                 \
    return family::create(api, family_value, cfg);                                                 \
  }                                                                                                \
  base::Result<Record> Update##Name(API& api, const Record* cfg) {                                 \
    return family::update(api, family_value, cfg);                                                 \
  }                                                                                                \
  base::Result<bool> Delete##Name(API& api, const Record* cfg) {                                   \
    return family::deleteRecord(api, family_value, cfg);                                           \
  }                                                                                                \
  base::Result<bool> Delete##Name##ByCID(API& api, const CIDType& cid) {                           \
    return family::deleteByCID(api, family_value, cid);                                            \
  }                                                                                                \
  base::Result<std::vector<Record>> Search##Names(API& api,                                        \
                                                  const std::optional<SearchQueryType>& query,     \
                                                  const std::optional<SearchFilterType>& filter) { \
    return family::search<Record>(api, family_value, query, filter);                               \
  }
