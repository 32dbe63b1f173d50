// The tessaly check type: the collector queries the health interface of a
// Tessaly agent for one node, one service or every service in one state.
// The whole query travels as one URL under "/v1/health"; the agent's address
// also gives the check's target and port.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "apiclient/config/consts.h"
#include "base/format.h"
#include "base/url.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/check_type_web.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

constexpr char kBlock[] = "tessaly";
constexpr char kHealthPath[] = "/v1/health";
constexpr char kTokenHeader[] = "X-Tessaly-Token";
constexpr char kDefaultPort[] = "8500";
// The agent's conventional service-discovery name, over plain HTTP.
constexpr char kDefaultAddress[] = "http://tessaly.service.tessaly";
constexpr const char* kModes[] = {"node", "service", "state"};

// Compiled when first matched; it has no end anchor.
const RE2& healthPathPattern() {
  static const RE2 pattern(
      base::format("^%s/(%s|%s|%s)/(.+)", kHealthPath, kModes[0], kModes[1], kModes[2]));
  return pattern;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The token travels as a header; a header of that name would come back as
// acl_token, shown unmasked and never settling.
sdk::ValidateResult validateTessalyHeaders(const sdk::Value& value, std::string_view path) {
  sdk::ValidateResult r = validateHTTPHeaders(value, path);
  if (!value.isMap()) return r;
  for (const auto& [name, v] : value.asMap()) {
    if (sameHeaderName(name, kTokenHeader)) {
      r.errors.push_back(base::Error(base::format(
          "Invalid header %q in %s: the Tessaly ACL token is set with acl_token", name, path)));
    }
  }
  return r;
}

// An address the read can give back as it was written: a scheme and a host,
// with no user information (it would sit unmasked in the url), query or
// fragment, which the service's url does not keep apart.
sdk::ValidateResult validateAgentAddress(const sdk::Value& value, std::string_view path) {
  sdk::ValidateResult r;
  if (!value.isString()) return r;
  auto url = base::parseUrl(value.asString());
  if (!url) return r;  // the URL validator reports it
  auto refuse = [&](std::string_view what) {
    r.errors.push_back(base::Error(base::format(
        "Invalid %s specified: the address of a Tessaly agent holds no %s", path, what)));
  };
  if (url->user) refuse("user information");
  if (!url->raw_query.empty() || url->force_query) refuse("query");
  if (!url->fragment.empty()) refuse("fragment");
  return r;
}

// The values of each name in a URL's raw query, in order.
std::map<std::string, std::vector<std::string>> parseQuery(std::string_view raw) {
  std::map<std::string, std::vector<std::string>> out;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name(pair.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    for (std::string* text : {&name, &value}) {
      for (char& c : *text) {
        if (c == '+') c = ' ';
      }
      if (auto decoded = base::percentDecode(*text)) *text = *decoded;
    }
    out[name].push_back(std::move(value));
  }
  return out;
}

// Without a check mode the service would take the check and every read
// would fail on its url.
base::Error noCheckMode() {
  return base::Error(
      base::format("%s must have at least one check mode set: %s, %s, or %s must be set", kBlock,
                   "service", "node", "state"));
}

// A mode not known yet may turn out to be set.
base::Status checkModeGiven(const sdk::Value& element) {
  for (const char* m : kModes) {
    const sdk::Value& value = element.at(m);
    if (!value.isString() || !value.asString().empty()) return {};
  }
  return base::fail(noCheckMode());
}

base::Status tessalyToAPI(nivoraCheck& c, const sdk::Value& element) {
  apiclient::CheckBundle& b = c.CheckBundle;
  if (const std::string& token = element.at("acl_token").asString(); !token.empty()) {
    b.Config[std::string(cfg::HeaderPrefix) + kTokenHeader] = token;
  }

  const std::string& address = element.at("http_addr").asString();
  base::Result<base::Url> url = base::parseUrl(address);
  if (!url) {
    return base::fail(
        base::wrapf("Unable to parse %s's attribute %q: {{err}}", url.error(), kBlock, address));
  }
  // Host and port come from the URL parser, so an IPv6 literal keeps its
  // colons. A target the configuration gives stays; otherwise the agent's
  // host is the target, also on update, where the stored one would be stale.
  if (!c.target_configured) b.Target = url->hostname();
  if (std::string port = url->port(); !port.empty()) b.Config[cfg::Port] = port;

  std::string mode;
  for (const char* m : kModes) {
    if (const std::string& value = element.at(m).asString(); !value.empty()) {
      mode = base::format("%s/%s/%s", kHealthPath, m, value);
    }
  }
  if (mode.empty()) return base::fail(noCheckMode());
  url->path = mode;
  url->raw_path.clear();

  std::map<std::string, std::vector<std::string>> query;
  if (element.at("allow_stale").asBool()) query["stale"] = {""};
  if (const std::string& dc = element.at("dc").asString(); !dc.empty()) query["dc"] = {dc};
  url->raw_query = base::encodeQuery(query);
  url->force_query = false;
  b.Config[cfg::URL] = url->toString();
  return {};
}

base::Status tessalyToState(nivoraCheck&, checkConfigReader& r) {
  if (const std::string* text = r.find(cfg::URL)) {
    base::Result<base::Url> url = base::parseUrl(*text);
    if (!url)
      return base::fail(base::wrapf("unable to parse %q from config: {{err}}", url.error(), "url"));
    const auto query = parseQuery(url->raw_query);
    if (auto it = query.find("stale"); it != query.end() && !it->second.empty()) {
      r.set("allow_stale", sdk::Value(true));
    }
    if (auto it = query.find("dc"); it != query.end() && !it->second.front().empty()) {
      r.set("dc", sdk::Value(it->second.front()));
    }
    const std::string path = url->escapedPath();
    std::string mode, value;
    if (!RE2::PartialMatch(path, healthPathPattern(), &mode, &value)) {
      return base::fail(base::format("config %q failed to match the health regexp", "url"));
    }
    if (mode != "node" && mode != "service" && mode != "state") {
      return base::fail(
          base::format("PROVIDER BUG: unsupported check mode %q from %q", mode, path));
    }
    r.set(mode, sdk::Value(value));

    std::string host = url->host;
    if (const std::string* port = r.find(cfg::Port)) {
      base::Url base_url{.scheme = url->scheme, .host = url->host};
      const std::string name = base_url.hostname();
      if (!base_url.port().empty() || *port != kDefaultPort) {
        host = name.find(':') != std::string::npos ? "[" + name + "]:" + *port : name + ":" + *port;
      }
    }
    r.set("http_addr", sdk::Value(url->scheme + "://" + host));
    r.drop(cfg::URL);
  }
  r.drop(cfg::Port);

  // The header fields put the token among the headers; it is an attribute of
  // its own.
  sdk::Value::Map headers;
  if (auto it = r.element().find("headers"); it != r.element().end() && it->second.isMap()) {
    headers = it->second.asMap();
  }
  if (auto it = headers.find(kTokenHeader); it != headers.end()) {
    r.set("acl_token", it->second);
    headers.erase(it);
  }
  r.set("headers", sdk::Value(std::move(headers)));
  return {};
}

// A list of names joined with "," in the config.
checkField nameList(const char* attr, const char* key, const char* description) {
  return {.attr = attr,
          .key = key,
          .form = checkForm::kJoined,
          .schema = {.type = sdk::Type::kList,
                     .elem = sdk::Type::kString,
                     .optional = true,
                     .validate = validateRegexp(attr, "^[A-Za-z0-9_-]+$")},
          .description = description};
}

// One of the three check modes, of which at most one is set.
checkField modeField(const char* attr, const char* pattern, const char* description) {
  std::vector<std::string> others;
  for (const char* m : kModes) {
    if (std::string_view(m) != attr) others.push_back(base::format("%s.%s", kBlock, m));
  }
  return {.attr = attr,
          .schema = {.type = sdk::Type::kString,
                     .optional = true,
                     .validate = validateRegexp(attr, pattern),
                     .conflicts_with = std::move(others)},
          .description = description};
}

}  // namespace

const checkType& checkTypeTessaly() {
  static const checkType type({
      .block = kBlock,
      .api_type = "tessaly",
      .description = "Tessaly check configuration",
      .list = true,
      .fields =
          {
              {.attr = "acl_token",
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .sensitive = true,
                          .validate = validateRegexp("acl_token", "^[a-zA-Z0-9\\-]+$")},
               .description = "A Tessaly ACL token"},
              {.attr = "allow_stale",
               .schema = {.type = sdk::Type::kBool,
                          .optional = true,
                          .default_value = sdk::Value(true)},
               .description = "Allow Tessaly to read from a non-leader system"},
              webTLSField(webTLS::kCAChain),
              webTLSField(webTLS::kCertFile),
              nameList("check_blacklist", cfg::CheckNameBlacklist,
                       "A blacklist of check names to exclude from metric results"),
              webTLSField(webTLS::kCiphers),
              {.attr = "dc",
               .schema = checkOptionalText("dc", "^[a-zA-Z0-9]+$"),
               .description = "The Tessaly datacenter to extract health information from"},
              {.attr = "headers",
               .key = cfg::HeaderPrefix,
               .form = checkForm::kPrefixed,
               .schema = {.type = sdk::Type::kMap,
                          .elem = sdk::Type::kString,
                          .optional = true,
                          .validate = validateTessalyHeaders},
               .description = "Map of HTTP Headers to send along with HTTP Requests"},
              {.attr = "http_addr",
               .schema = {.type = sdk::Type::kString,
                          .optional = true,
                          .default_value = sdk::Value(kDefaultAddress),
                          .validate = validateFuncs(
                              {validateHTTPURL("http_addr", urlRequireScheme | urlForbidPath),
                               validateAgentAddress})},
               .description = "The HTTP Address of a Tessaly agent to query"},
              webTLSField(webTLS::kKeyFile),
              modeField("node", "^[a-zA-Z0-9_\\-]+$", "Node Name or NodeID of a Tessaly agent"),
              nameList("node_blacklist", cfg::NodeBlacklist,
                       "A blacklist of node names or IDs to exclude from metric results"),
              modeField("service", "^[a-zA-Z0-9_\\-]+$", "Name of the Tessaly service to check"),
              nameList("service_blacklist", cfg::ServiceBlacklist,
                       "A blacklist of service names to exclude from metric results"),
              modeField("state", "^(any|passing|warning|critical)$",
                        "Check for Tessaly services in this particular state"),
          },
      .empty = {.read_empty_texts = false},
      .leftovers = checkLeftovers::kError,
      .ignored = {cfg::Port, cfg::URL},
      .to_api = tessalyToAPI,
      .to_state = tessalyToState,
      .check_element = checkModeGiven,
  });
  return type;
}

}  // namespace nivora
