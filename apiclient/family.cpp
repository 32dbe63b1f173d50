#include "apiclient/family.h"

#include <map>

#include "base/url.h"

namespace apiclient::family {
namespace {

std::string orUsual(std::string_view replacement, std::string usual) {
  return replacement.empty() ? usual : std::string(replacement);
}

// Text that may not reach a request path even though the CID pattern lets it
// through: ".." could climb out of the family's path, "?" and "#" would start
// a query or a fragment, and control characters have no place in a URL.
bool unsafeInPath(std::string_view cid) {
  if (cid.find("..") != std::string_view::npos) return true;
  for (unsigned char c : cid) {
    if (c == '?' || c == '#' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string fetchLabel(const Family& f) {
  return orUsual(f.fetchLabel, "fetching " + std::string(f.name));
}

std::string updateLabel(const Family& f) {
  return orUsual(f.updateLabel, "updating " + std::string(f.name));
}

std::string searchParseLabel(const Family& f) {
  return orUsual(f.searchParseLabel, parseListLabel(f));
}

std::string parseOneLabel(const Family& f) {
  return "parsing " + std::string(f.name);
}

std::string parseListLabel(const Family& f) {
  return "parsing " + std::string(f.plural);
}

std::string fetchLog(const Family& f) {
  return orUsual(f.fetchLog, "fetch " + std::string(f.name) + ", received JSON: %s");
}

std::string createLog(const Family& f) {
  return orUsual(f.createLog, "create " + std::string(f.name) + ", sending JSON: %s");
}

std::string updateLog(const Family& f) {
  return orUsual(f.updateLog, "update " + std::string(f.name) + ", sending JSON: %s");
}

base::Error invalidConfig(const Family& f) {
  return base::errorf("invalid %s config (nil)", f.name);
}

base::Status checkCID(const Family& f, std::string_view cid) {
  // The pattern "^(<path>/(.+))$": the path, "/" and at least one character
  // (a line break among them is refused below with the other control
  // characters).
  bool matches =
      cid.size() > f.path.size() + 1 && cid.starts_with(f.path) && cid[f.path.size()] == '/';
  if (!matches || unsafeInPath(cid))
    return base::fail(base::errorf("invalid %s CID (%s)", f.name, cid));
  return {};
}

base::Result<std::string> cidPath(const Family& f, const CIDType& cid) {
  if (!cid || cid->empty()) return base::fail(base::errorf("invalid %s CID (none)", f.name));
  std::string path = cid->starts_with(f.path) ? *cid : base::format("%s/%s", f.path, *cid);
  if (auto ok = checkCID(f, path); !ok) return std::unexpected(ok.error());
  return path;
}

std::string searchQuery(const std::optional<SearchQueryType>& query,
                        const std::optional<SearchFilterType>& filter) {
  std::map<std::string, std::vector<std::string>> params;
  if (query && !query->empty()) params["search"].push_back(*query);
  if (filter) {
    for (const auto& [name, values] : *filter) {
      if (values.empty()) continue;
      auto& slot = params[name];
      slot.insert(slot.end(), values.begin(), values.end());
    }
  }
  return base::encodeQuery(params);
}

void debugLog(API& api, std::string (*line)(const Family&), const Family& f,
              std::string_view body) {
  if (api.Debug && api.Log) api.Log->printf(line(f), body);
}

base::Result<bool> deleteByCID(API& api, const Family& f, const CIDType& cid) {
  auto path = cidPath(f, cid);
  if (!path) return std::unexpected(path.error());
  auto body = api.Delete(*path);
  if (!body) return base::fail(base::wrap("deleting " + std::string(f.name), body.error()));
  return true;
}

}  // namespace apiclient::family
