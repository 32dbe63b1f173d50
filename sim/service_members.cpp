#include "sim/service_members.h"

#include <openssl/rand.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "sim/api.h"

namespace sim {
namespace {

constexpr int kDefaultCollectorPort = 43200;

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Identifiers of a simulator need uniqueness, not secrecy: a generator of
// each thread's own, seeded once, makes them at a small fraction of the cost
// of the system's random source, on the create path of every check.
void identifierBytes(unsigned char* out, size_t n) {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  for (size_t i = 0; i < n; i += 8) {
    uint64_t bits = generator();
    for (size_t j = i; j < n && j < i + 8; ++j, bits >>= 8)
      out[j] = static_cast<unsigned char>(bits);
  }
}

// Secrets (a trap's key) come from the system's random source.
void randomBytes(unsigned char* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
  identifierBytes(out, n);
}

std::string text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> texts(const nlohmann::json& doc, const char* key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    out.push_back(v.is_string() ? v.get<std::string>() : std::string());
  return out;
}

// Where clients reach a collector: the first instance's external address.
std::string collectorAddress(const nlohmann::json& broker) {
  std::string host = "127.0.0.1";
  int port = kDefaultCollectorPort;
  auto details = broker.find("_details");
  if (details != broker.end() && details->is_array() && !details->empty()) {
    const nlohmann::json& d = details->front();
    if (std::string h = text(d, "external_host"); !h.empty()) {
      host = h;
    } else if (std::string ip = text(d, "ipaddress"); !ip.empty()) {
      host = ip;
    }
    if (auto p = d.find("external_port"); p != d.end() && p->is_number_unsigned() && *p != 0) {
      port = p->get<int>();
    }
  }
  return host + ":" + std::to_string(port);
}

// One check per collector, in the order of "brokers"; a collector that ran
// the bundle before keeps its check.
base::Status setChecks(nlohmann::json& record, const ServiceContext& ctx) {
  std::map<std::string, std::pair<std::string, std::string>> kept;  // broker -> check, uuid
  nlohmann::json old_config = nlohmann::json::object();
  if (ctx.previous != nullptr) {
    std::vector<std::string> brokers = texts(*ctx.previous, "brokers");
    std::vector<std::string> checks = texts(*ctx.previous, "_checks");
    std::vector<std::string> uuids = texts(*ctx.previous, "_check_uuids");
    for (size_t i = 0; i < brokers.size() && i < checks.size() && i < uuids.size(); ++i) {
      kept.emplace(brokers[i], std::make_pair(checks[i], uuids[i]));
    }
    if (auto c = ctx.previous->find("config"); c != ctx.previous->end() && c->is_object()) {
      old_config = *c;
    }
  }
  nlohmann::json checks = nlohmann::json::array();
  nlohmann::json uuids = nlohmann::json::array();
  std::vector<std::string> addresses;
  for (const std::string& broker_cid : texts(record, "brokers")) {
    const nlohmann::json* broker = ctx.broker(broker_cid);
    if (broker == nullptr) {
      return base::fail(base::format("unknown collector %q in \"brokers\"", broker_cid));
    }
    auto it = kept.find(broker_cid);
    if (it != kept.end()) {
      checks.push_back(it->second.first);
      uuids.push_back(it->second.second);
      kept.erase(it);
    } else {
      checks.push_back("/check/" + std::to_string(ctx.next_check_id()));
      uuids.push_back(newUuid());
    }
    addresses.push_back(collectorAddress(*broker));
  }
  record["_checks"] = checks;
  record["_check_uuids"] = uuids;

  if (text(record, "type") != "httptrap") return {};
  // An HTTP trap is reached through its collectors: the service adds the
  // reverse connection of each check and the submission address of the first.
  nlohmann::json urls = nlohmann::json::array();
  for (size_t i = 0; i < addresses.size(); ++i) {
    urls.push_back("reverse://" + addresses[i] + "/check/" + uuids[i].get<std::string>());
  }
  record["_reverse_connection_urls"] = urls;
  nlohmann::json& config = record["config"];
  if (!config.is_object()) config = nlohmann::json::object();
  std::string secret_key = text(old_config, "reverse:secret_key");
  if (secret_key.empty()) {
    unsigned char bytes[16];
    randomBytes(bytes, sizeof bytes);
    secret_key = hex(bytes, sizeof bytes);
  }
  config["reverse:secret_key"] = secret_key;
  if (!addresses.empty()) {
    std::string secret = text(config, "secret");
    config["submission_url"] = "https://" + addresses[0] + "/trap/" + uuids[0].get<std::string>() +
                               "/" + (secret.empty() ? secret_key : secret);
  } else {
    config.erase("submission_url");
  }
  return {};
}

// The service keeps, for each smart query of a worksheet, the order in which
// it shows the graphs the query finds: when the client gives none, the graphs
// whose title holds the query's text (any case), in the order of their CIDs.
void setSmartQueryOrders(nlohmann::json& record, const ServiceContext& ctx) {
  auto queries = record.find("smart_queries");
  if (queries == record.end() || !queries->is_array()) return;
  for (nlohmann::json& query : *queries) {
    if (!query.is_object()) continue;
    auto order = query.find("order");
    if (order != query.end() && order->is_array() && !order->empty()) continue;
    const QueryParams search = {{"search", text(query, "query")}};
    nlohmann::json found = nlohmann::json::array();
    for (const auto& [cid, graph] : ctx.records("/graph")) {
      if (matchesQuery(*graph, search)) found.push_back(cid);
    }
    query["order"] = std::move(found);
  }
}

// A user's address for a method: the e-mail address, or the SMS or XMPP one
// of its contact information; nothing for other methods.
std::string userAddress(const nlohmann::json& user, std::string_view method) {
  if (method == "email") return text(user, "email");
  auto info = user.find("contact_info");
  if (info == user.end() || !info->is_object()) return {};
  if (method == "sms") return text(*info, "sms");
  if (method == "xmpp") return text(*info, "xmpp");
  return {};
}

// Every user contact names a user of the account; the service adds the
// user's address for the method as "_contact_info".
base::Status setUserContacts(nlohmann::json& record, const ServiceContext& ctx) {
  auto contacts = record.find("contacts");
  if (contacts == record.end() || !contacts->is_object()) return {};
  auto users = contacts->find("users");
  if (users == contacts->end() || !users->is_array()) return {};
  for (nlohmann::json& contact : *users) {
    if (!contact.is_object()) continue;
    const std::string cid = text(contact, "user");
    const nlohmann::json* user = ctx.user(cid);
    if (user == nullptr) {
      return base::fail(base::format("unknown user %q in \"contacts\".\"users\"", cid));
    }
    contact.erase("_contact_info");
    if (std::string address = userAddress(*user, text(contact, "method")); !address.empty())
      contact["_contact_info"] = address;
  }
  return {};
}

// The check types the simulator's collectors run; a bundle of any other
// type, or of none, is refused as the service refuses it.
base::Status checkBundleType(const nlohmann::json& record) {
  static const std::set<std::string, std::less<>> kTypes = {
      "cloudwatch", "http",  "httptrap", "json", "mysql",   "ping_icmp",
      "postgres",   "quelm", "statsd",   "tcp",  "tessaly",
  };
  const std::string type = text(record, "type");
  if (type.empty()) return base::fail("no check type in \"type\"");
  if (!kTypes.contains(type))
    return base::fail(base::format("unknown check type %q in \"type\"", type));
  return {};
}

// A rule set watches a metric of one check of a stored bundle.
base::Status checkRuleSetCheck(const nlohmann::json& record, const ServiceContext& ctx) {
  const std::string check = text(record, "check");
  for (const auto& [cid, bundle] : ctx.records("/check_bundle")) {
    for (const std::string& c : texts(*bundle, "_checks")) {
      if (!check.empty() && c == check) return {};
    }
  }
  return base::fail(base::format("unknown check %q in \"check\"", check));
}

}  // namespace

std::string newUuid() {
  unsigned char b[16];
  identifierBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // variant 1
  std::string h = hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

base::Status setServiceMembers(std::string_view kind_path, nlohmann::json& record,
                               const ServiceContext& ctx) {
  for (auto it = record.begin(); it != record.end();) {
    it = it.key().starts_with("_") ? record.erase(it) : std::next(it);
  }
  record["_cid"] = ctx.cid;
  uint32_t created = ctx.now;
  if (ctx.previous != nullptr) {
    auto c = ctx.previous->find("_created");
    if (c != ctx.previous->end() && c->is_number_unsigned()) created = c->get<uint32_t>();
  }
  record["_created"] = created;
  record["_last_modified"] = ctx.now;
  record["_last_modified_by"] = ctx.user_cid;
  record["_last_modifed_by"] = ctx.user_cid;
  if (kind_path == "/check_bundle") {
    if (base::Status s = checkBundleType(record); !s) return s;
    if (text(record, "status").empty()) record["status"] = "active";
    return setChecks(record, ctx);
  }
  if (kind_path == "/worksheet") setSmartQueryOrders(record, ctx);
  if (kind_path == "/contact_group") return setUserContacts(record, ctx);
  if (kind_path == "/rule_set") return checkRuleSetCheck(record, ctx);
  return {};
}

}  // namespace sim
