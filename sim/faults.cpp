/*
 * Holds the scripted fault rules and decides for each request which of them apply. A JSON rule is
 * validated in full before it is stored, and each request then walks the stored rules in insertion
 * order, using up counts and random draws as it goes. A mutex guards the rules, while an atomic
 * copy of their number lets a request return early when there are none. Rule prefixes and request
 * paths pass through the same normalisation, so they compare in one form.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "base/format.h"

namespace sim {
namespace {

// Checks each member on its own inside the loop, and the combinations only after it, when all
// members have been read.
base::Result<FaultRule> parseRule(const nlohmann::json& spec) {
  if (!spec.is_object()) return base::fail("a fault rule must be a JSON object");
  FaultRule rule;
  for (const auto& [key, value] : spec.items()) {
    auto bad = [&](std::string_view want) {
      return base::fail(
          base::format("fault rule member %q: want %s, got %s", key, want, value.dump()));
    };
    if (key == "match") {
      if (!value.is_string()) return bad("a text \"METHOD /path-prefix\"");
      rule.match = value.get<std::string>();
      std::istringstream words(rule.match);
      std::vector<std::string> parts;
      for (std::string w; words >> w;)
        parts.push_back(w);
      std::string method, path;
      // Two words are method and path; a single word is a path if it starts with "/" and otherwise
      // a method. "get /v2/check" becomes method "GET" and prefix "/check", while an empty text
      // leaves both empty and so matches every request.
      if (parts.size() == 2) {
        method = parts[0];
        path = parts[1];
      } else if (parts.size() == 1) {
        (parts[0].starts_with("/") ? path : method) = parts[0];
      } else if (parts.size() > 2) {
        return bad("a text \"METHOD /path-prefix\"");
      }
      if (method == "*") method.clear();
      if (!path.empty() && !path.starts_with("/")) return bad("a path prefix beginning with \"/\"");
      std::transform(method.begin(), method.end(), method.begin(),
                     [](unsigned char c) { return std::toupper(c); });
      rule.method = method;
      rule.prefix.assign(faultPath(path));
    } else if (key == "count") {
      if (!value.is_number_integer() || value.get<int64_t>() < 1) return bad("a positive integer");
      rule.remaining = value.get<int64_t>();
    } else if (key == "status") {
      if (!value.is_number_integer() || value.get<int64_t>() < 100 || value.get<int64_t>() > 599) {
        return bad("an HTTP status from 100 to 599");
      }
      // The range check above ran on 64 bits, so narrowing to int cannot change the value.
      rule.status = value.get<int>();
    } else if (key == "body") {
      if (!value.is_string()) return bad("a text");
      rule.body = value.get<std::string>();
    } else if (key == "drop") {
      if (!value.is_boolean()) return bad("true or false");
      rule.drop = value.get<bool>();
    } else if (key == "drop_answer") {
      if (!value.is_boolean()) return bad("true or false");
      rule.drop_answer = value.get<bool>();
    } else if (key == "delay_ms") {
      if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 600000) {
        return bad("milliseconds from 0 to 600000");
      }
      rule.delay_ms = value.get<int>();
    } else if (key == "fraction") {
      if (!value.is_number() || value.get<double>() <= 0 || value.get<double>() > 1) {
        return bad("a number above 0 and at most 1");
      }
      rule.fraction = value.get<double>();
    } else if (key == "seed") {
      if (!value.is_number_unsigned()) return bad("a non-negative integer");
      rule.seed = value.get<uint64_t>();
    } else {
      return base::fail(base::format("unknown fault rule member %q", key));
    }
  }
  if (rule.status == 0 && !rule.drop && !rule.drop_answer && rule.delay_ms == 0) {
    return base::fail("a fault rule needs \"status\", \"drop\", \"drop_answer\" or \"delay_ms\"");
  }
  if (rule.status != 0 && (rule.drop || rule.drop_answer)) {
    return base::fail("a fault rule cannot both answer (\"status\") and drop the connection");
  }
  if (rule.drop && rule.drop_answer) {
    return base::fail(
        "a fault rule cannot both drop the connection before serving (\"drop\") and after "
        "(\"drop_answer\")");
  }
  // Tests for the member and not for an empty text, so an explicit "body" of "" is kept.
  if (rule.status != 0 && !spec.contains("body")) {
    rule.body = nlohmann::json{{"code", rule.status}, {"message", "simulated fault"}}.dump();
  }
  // Seeding waits until here because "seed" may not have been read earlier; without one the
  // default 1 applies, so runs repeat either way.
  rule.rng.seed(rule.seed);
  return rule;
}

// The prefix is compared as plain text, not by segments: "/check" also matches "/check_bundle/1".
// The method comparison is case-sensitive, against the rule's upper-case form.
bool matches(const FaultRule& rule, std::string_view method, std::string_view path) {
  return (rule.method.empty() || rule.method == method) && path.starts_with(rule.prefix);
}

// One draw in [0, 1) from the rule's own generator.
double draw(FaultRule& rule) {
  // Dropping 11 of 64 bits leaves 53, which a double holds exactly, so the largest result is (2^53
  // - 1) / 2^53, still below 1.
  return static_cast<double>(rule.rng() >> 11) * 0x1.0p-53;
}

}  // namespace

std::string_view faultPath(std::string_view path) {
  path = path.substr(0, path.find('?'));
  // Only a whole segment is removed: "/v2/check" becomes "/check" and "/v2" becomes empty, but
  // "/v2x" stays. The size test also keeps path[3] in range.
  if (path.starts_with("/v2") && (path.size() == 3 || path[3] == '/')) path.remove_prefix(3);
  return path;
}

// All rules are parsed before the lock is taken and any is stored, so one bad item in an array
// leaves the existing rules untouched.
base::Result<std::vector<uint64_t>> Faults::add(const nlohmann::json& spec) {
  std::vector<FaultRule> parsed;
  if (spec.is_array()) {
    for (const auto& item : spec) {
      auto rule = parseRule(item);
      if (!rule) return base::fail(rule.error());
      parsed.push_back(std::move(*rule));
    }
  } else {
    auto rule = parseRule(spec);
    if (!rule) return base::fail(rule.error());
    parsed.push_back(std::move(*rule));
  }
  std::vector<uint64_t> ids;
  std::lock_guard<std::mutex> lock(mu_);
  for (FaultRule& rule : parsed) {
    rule.id = next_id_++;
    ids.push_back(rule.id);
    rules_.push_back(std::move(rule));
  }
  size_ = rules_.size();
  return ids;
}

FaultOutcome Faults::apply(std::string_view method, std::string_view path) {
  FaultOutcome out;
  // This read is outside the lock, so a request running alongside add() may still miss the new
  // rule.
  if (size_.load(std::memory_order_relaxed) == 0) return out;
  path = faultPath(path);
  std::lock_guard<std::mutex> lock(mu_);
  for (FaultRule& rule : rules_) {
    // Used-up rules stay in the list for toJson() but no longer apply.
    if (rule.remaining == 0 || !matches(rule, method, path)) continue;
    // Only a matching rule with count left draws a number, and a failed draw costs no count. With
    // fraction 0.25, a draw of 0.1 applies and 0.25 does not.
    if (rule.fraction < 1.0 && draw(rule) >= rule.fraction) continue;
    // An unlimited rule stays at -1, which is why 0 can mean used up.
    if (rule.remaining > 0) --rule.remaining;
    ++rule.hits;
    // Delays add up: a 200 ms rule followed by a status rule with 100 ms gives 300 ms.
    out.delay_ms += rule.delay_ms;
    if (rule.status != 0 || rule.drop || rule.drop_answer) {
      out.status = rule.status;
      out.body = rule.body;
      out.drop = rule.drop;
      out.drop_answer = rule.drop_answer;
      // Later rules keep their counts and draws for other requests.
      break;
    }
  }
  return out;
}

nlohmann::json Faults::toJson() const {
  nlohmann::json out = nlohmann::json::array();
  std::lock_guard<std::mutex> lock(mu_);
  for (const FaultRule& rule : rules_) {
    nlohmann::json item = {{"id", rule.id}, {"match", rule.match}, {"hits", rule.hits}};
    if (rule.remaining >= 0) item["remaining"] = rule.remaining;
    if (rule.status != 0) {
      item["status"] = rule.status;
      item["body"] = rule.body;
    }
    if (rule.drop) item["drop"] = true;
    if (rule.drop_answer) item["drop_answer"] = true;
    if (rule.delay_ms != 0) item["delay_ms"] = rule.delay_ms;
    if (rule.fraction < 1.0) {
      item["fraction"] = rule.fraction;
      item["seed"] = rule.seed;
    }
    out.push_back(std::move(item));
  }
  return out;
}

// next_id_ is not reset, so an id from before the clear never names a newer rule.
void Faults::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
  size_ = 0;
}

bool Faults::remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it =
      std::find_if(rules_.begin(), rules_.end(), [&](const FaultRule& r) { return r.id == id; });
  if (it == rules_.end()) return false;
  // Erasing keeps the order of the remaining rules, on which their precedence in apply() depends.
  rules_.erase(it);
  size_ = rules_.size();
  return true;
}

}  // namespace sim
