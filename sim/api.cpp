/*
 * Turns an API request into a status and JSON body. serve picks the account or a stored kind by
 * path; serveSingle answers for the account, and serveKind lists, fetches, creates, updates or
 * removes objects through the store. Bodies sent by clients pass parseBody and the kind's
 * canonical form before a write, and fromWrite maps the store's result to a status. serve does not
 * call tokenAccepted, so checking the token is a separate step for the caller.
 */
#include "sim/api.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/format.h"
#include "base/url.h"
#include "sim/account.h"
#include "sim/extras.h"
#include "sim/kinds.h"
#include "sim/service_members.h"

namespace sim {
namespace {

constexpr const char* kSearchParam = "search";
// Asks the service for computed members; it is no filter.
constexpr const char* kExtraParam = "extra";
constexpr const char* kMetricClusterPath = "/metric_cluster";
// The members that the free-text search looks at.
constexpr const char* kNameMembers[] = {"display_name", "title", "name", "_name"};

ApiReply refuse(int status, std::string_view message) {
  return {status, errorBody(status, message)};
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Works byte by byte. The unsigned char parameter matters because std::tolower is undefined for
  // negative values other than EOF, which bytes above 127 would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A member's value as a filter compares it: texts as they are, other scalars
// in their JSON form.
std::optional<std::string> scalarText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

// An array matches when one of its items does, at any depth. Numbers and booleans compare by their
// JSON text, so 60 matches "60" and true matches "true", but 1.0 does not match "1". Null and
// objects have no scalar text and never match.
bool memberEquals(const nlohmann::json& member, std::string_view want) {
  if (member.is_array()) {
    return std::any_of(member.begin(), member.end(),
                       [&](const nlohmann::json& item) { return memberEquals(item, want); });
  }
  std::optional<std::string> text = scalarText(member);
  return text && *text == want;
}

// Case-insensitive substring search: "web" finds a record whose title is "Prod Web". One matching
// member is enough, and members that are not strings are skipped.
bool searchMatches(const nlohmann::json& record, std::string_view query) {
  std::string needle = lower(query);
  for (const char* key : kNameMembers) {
    auto it = record.find(key);
    if (it != record.end() && it->is_string() &&
        lower(it->get<std::string>()).find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The request body as JSON; the error is the message of a 400.
base::Result<nlohmann::json> parseBody(std::string_view body, std::string_view name) {
  if (body.empty()) return base::fail(base::format("request body is empty; want a %s", name));
  try {
    nlohmann::json doc = nlohmann::json::parse(body);
    if (!doc.is_object()) {
      return base::fail(base::format("request body must be a JSON object describing a %s", name));
    }
    return doc;
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    // Drops the library's own tag: "[json.exception.parse_error.101] parse error at..." becomes
    // "parse error at...". The 2 skips the bracket and the space after it.
    if (size_t close = what.find("] "); what.starts_with("[json.exception") && close != what.npos) {
      what.remove_prefix(close + 2);
    }
    return base::fail(base::format("request body is not valid JSON: %s", what));
  }
}

// ok_status is the caller's choice: 204 for a removal, 200 for other writes. On a create cid is
// empty, as no number exists yet. A failed write leaves the switch and shares the 500 at the end.
ApiReply fromWrite(const WriteResult& result, const Kind& kind, std::string_view cid,
                   int ok_status) {
  switch (result.code) {
    case WriteResult::kOk:
      return {ok_status, result.text};
    case WriteResult::kNotFound:
      return refuse(404, base::format("%s %s not found", kind.name, cid));
    case WriteResult::kRefused:
      return refuse(400, base::format("invalid %s: %s", kind.name, result.text));
    case WriteResult::kFailed:
      break;
  }
  return refuse(500, base::format("the change was not kept: %s", result.text));
}

}  // namespace

std::optional<uint64_t> objectNumber(std::string_view rest) {
  // Takes a slash and 1 to 19 digits, so "/42" gives 42 and "/" gives nothing. The limit of 20
  // characters keeps the sum below 2^64. Leading zeros are accepted: "/007" is 7, and cidOf then
  // builds the CID from the number.
  if (rest.size() < 2 || rest[0] != '/' || rest.size() > 20) return std::nullopt;
  uint64_t id = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  return id;
}

QueryParams parseQuery(std::string_view query) {
  QueryParams out;
  auto decode = [](std::string_view text) {
    std::string plain(text);
    // Plus signs become spaces before percent decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c". Text that does not decode is kept with only this replacement made.
    std::replace(plain.begin(), plain.end(), '+', ' ');
    auto decoded = base::percentDecode(plain);
    return decoded ? *decoded : plain;
  };
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Splits at the first "=", so "a=b=c" is the name "a" with the value "b=c"; a name without "="
    // gets an empty value. Repeated names stay as separate pairs, which matchesQuery relies on.
    size_t eq = pair.find('=');
    out.emplace_back(decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
  }
  return out;
}

std::string errorBody(int status, std::string_view message) {
  // Messages can quote bytes of the request. The replace handler swaps invalid UTF-8 for the
  // replacement character, where the default handler would throw while the error is being
  // answered.
  return nlohmann::json{{"code", status}, {"message", message}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each non-empty search text must match as well as the filters. "type=a&type=b&active=true" keeps
// records whose type is a or b and whose active is true.
bool matchesQuery(const nlohmann::json& record, const QueryParams& params) {
  for (const auto& [name, value] : params) {
    if (name == kSearchParam) {
      if (!value.empty() && !searchMatches(record, value)) return false;
    }
  }
  // Values of one filter name are alternatives; different names must all match.
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& name = params[i].first;
    if (name == kSearchParam || name == kExtraParam) continue;
    bool first_of_name = std::none_of(params.begin(), params.begin() + static_cast<long>(i),
                                      [&](const auto& p) { return p.first == name; });
    if (!first_of_name) continue;
    auto member = record.find(name);
    // A member literally named "f_x" wins; otherwise the prefix is dropped and "x" is tried. A
    // filter on a member the record lacks rejects the record.
    if (member == record.end() && name.starts_with("f_")) member = record.find(name.substr(2));
    if (member == record.end()) return false;
    bool any = false;
    for (const auto& [other, value] : params) {
      if (other == name && memberEquals(*member, value)) any = true;
    }
    if (!any) return false;
  }
  return true;
}

Api::Api(Store& store, std::vector<std::string> tokens)
    : store_(store), tokens_(std::move(tokens)), account_(accountCanonical()) {}

bool Api::tokenAccepted(std::string_view token) const {
  if (token.empty()) return false;
  // With no tokens configured, any non-empty token is accepted.
  if (tokens_.empty()) return true;
  // The loop goes on after a match, so the time taken does not show which token it was.
  bool accepted = false;
  for (const std::string& t : tokens_) {
    // Compared in constant time so that answer times tell nothing of a token.
    if (t.size() == token.size() && CRYPTO_memcmp(t.data(), token.data(), t.size()) == 0) {
      accepted = true;
    }
  }
  return accepted;
}

ApiReply Api::serve(const ApiRequest& request) const {
  std::string_view path = request.path;
  // Matches whole path segments: for "/check_bundle", the path "/check_bundle/3" leaves "/3",
  // while "/check_bundles" leaves "s" and is no match. It captures path by reference, so the later
  // rewrite of "/user/current" is seen by the loop over kinds.
  auto under = [&](std::string_view prefix, std::string_view* rest) {
    if (!path.starts_with(prefix)) return false;
    *rest = path.substr(prefix.size());
    return rest->empty() || rest->front() == '/';
  };
  std::string_view rest;
  if (under("/account", &rest)) {
    // The store must know both kinds, as the pointers are used unchecked. The account is rebuilt
    // on each request so that its groups and usage follow the store.
    const Kind* groups = store_.kind("/contact_group");
    const Kind* bundles = store_.kind("/check_bundle");
    nlohmann::json account = accountRecord(store_.cids(*groups), store_.cids(*bundles).size());
    if (rest == "/current") rest = std::string_view("/1");
    return serveSingle(account, account_, "account", rest, request);
  }
  // The token's user is the one that makes every change.
  if (path == "/user/current") path = std::string_view(kUserCid);
  for (const Kind& kind : store_.kinds()) {
    if (under(kind.path, &rest)) return serveKind(kind, rest, request);
  }
  return refuse(404, base::format("no such API path %q", path));
}

ApiReply Api::serveSingle(const nlohmann::json& record, const Canonical& canonical,
                          std::string_view name, std::string_view rest,
                          const ApiRequest& request) const {
  if (request.method != "GET") {
    return refuse(405, base::format("method %s is not served on /%s", request.method, name));
  }
  // The record is the server's own, so a failure here is a 500 rather than the 400 a client's body
  // would get.
  auto bytes = canonical(record);
  if (!bytes) return refuse(500, bytes.error().text);
  // The bare path answers as a list of at most one record, which the query may filter out; "/1"
  // answers the record itself and ignores filters.
  if (rest.empty()) {
    bool keep = request.params == nullptr || matchesQuery(record, *request.params);
    return {200, keep ? "[" + *bytes + "]" : "[]"};
  }
  if (rest != "/1") return refuse(404, base::format("%s /%s%s not found", name, name, rest));
  return {200, std::move(*bytes)};
}

ApiReply Api::withClusterExtras(const Kind& kind, const std::string& stored,
                                const QueryParams& params) const {
  // The bundles are read and parsed once, then used for every cluster in the answer. Extras go
  // only into the reply: nothing here writes them back to the store.
  const nlohmann::json bundles = nlohmann::json::parse(store_.list(*store_.kind("/check_bundle")));
  auto one = [&](nlohmann::json cluster) -> base::Result<std::string> {
    addClusterExtras(cluster, params, bundles);
    return kind.canonical(cluster);
  };
  const nlohmann::json doc = nlohmann::json::parse(stored);
  if (!doc.is_array()) {
    auto bytes = one(doc);
    if (!bytes) return refuse(500, bytes.error().text);
    return {200, std::move(*bytes)};
  }
  std::string out = "[";
  for (const nlohmann::json& cluster : doc) {
    auto bytes = one(cluster);
    if (!bytes) return refuse(500, bytes.error().text);
    // The opening bracket has length 1, so a longer text means an element is already there and a
    // comma is due.
    out += (out.size() > 1 ? "," : "") + *bytes;
  }
  return {200, out + "]"};
}

ApiReply Api::serveKind(const Kind& kind, std::string_view rest, const ApiRequest& request) const {
  const std::string_view method = request.method;
  auto notServed = [&] {
    return refuse(405, base::format("method %s is not served on %s%s", method, kind.path,
                                    rest.empty() ? "" : "/<id>"));
  };
  if (rest.empty()) {
    if (method == "GET") {
      Keep keep;
      if (request.params != nullptr && !request.params->empty()) {
        // Filters see the records before cluster extras are added, so they cannot select by an
        // added member.
        keep = [&](const nlohmann::json& r) { return matchesQuery(r, *request.params); };
      }
      std::string list = store_.list(kind, keep);
      if (kind.path == kMetricClusterPath && wantsClusterExtras(request.params)) {
        return withClusterExtras(kind, list, *request.params);
      }
      return {200, std::move(list)};
    }
    if (method != "POST" || !kind.writable) return notServed();
  }
  std::optional<uint64_t> id;
  if (!rest.empty()) {
    id = objectNumber(rest);
    // The method is judged before the number, so PATCH on a malformed id gives 405 and GET on it
    // gives 404. Past these checks only a POST lacks an id, which is why the later uses of *id
    // need no test.
    if (method != "GET" && (!kind.writable || (method != "PUT" && method != "DELETE"))) {
      return notServed();
    }
    if (!id) return refuse(404, base::format("%s %s%s not found", kind.name, kind.path, rest));
  }
  const std::string cid = id ? cidOf(kind, *id) : std::string();
  if (method == "GET") {
    std::optional<std::string> bytes = store_.fetch(kind, *id);
    if (!bytes) return refuse(404, base::format("%s %s not found", kind.name, cid));
    if (kind.path == kMetricClusterPath && wantsClusterExtras(request.params)) {
      return withClusterExtras(kind, *bytes, *request.params);
    }
    return {200, std::move(*bytes)};
  }
  if (method == "DELETE") return fromWrite(store_.remove(kind, *id), kind, cid, 204);

  // Create or update: the body must be the kind's record before anything is touched.
  auto doc = parseBody(request.body, kind.name);
  if (!doc) return refuse(400, doc.error().text);
  auto bytes = kind.canonical(*doc);
  if (!bytes) return refuse(400, base::format("invalid %s: %s", kind.name, bytes.error().text));
  // Starts from the canonical bytes rather than the client's document, so the service members are
  // set on the normalized record.
  nlohmann::json accepted = nlohmann::json::parse(*bytes, nullptr, false);
  // Handed to the store, which supplies the context for the service members. Each call works on a
  // fresh copy of accepted and canonicalizes again, since members were added. It captures locals
  // by reference, so it must not be kept beyond the create or update call.
  Finisher finish = [&](const ServiceContext& ctx) -> base::Result<std::string> {
    nlohmann::json record = accepted;
    if (auto set = setServiceMembers(kind.path, record, ctx); !set) return base::fail(set.error());
    return kind.canonical(record);
  };
  if (method == "POST") return fromWrite(store_.create(kind, finish), kind, cid, 200);
  return fromWrite(store_.update(kind, *id, finish), kind, cid, 200);
}

}  // namespace sim
