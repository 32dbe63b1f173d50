// Scripted faults: rules that make matching API requests fail, stall or lose
// their connection, for tests of a client's retry and error handling.
//
// A rule is a JSON object:
//   "match"     "METHOD /path-prefix"; METHOD may be "*", either part may be
//               left out; the prefix is compared with the path after "/v2"
//   "count"     how many matching requests it applies to; absent: all of them
//   "status"    answer with this status ...
//   "body"      ... and this body (default: a JSON error body)
//   "drop"      true: close the connection without an answer
//   "drop_answer" true: serve the request (a create stores its object), then
//               close the connection without sending the answer
//   "delay_ms"  wait this long before going on
//   "fraction"  apply to this share (0 to 1) of matching requests, drawn from
//   "seed"      a generator with this seed, so that runs repeat exactly
// A rule with only a delay holds the request and lets it go on; the first
// rule with a status or a drop of either kind that applies decides the answer.
#ifndef SIM_FAULTS_H_
#define SIM_FAULTS_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace sim {

struct FaultRule {
  uint64_t id = 0;
  std::string match;       // as given
  std::string method;      // upper case; empty: any
  std::string prefix;      // without "/v2"; empty: any
  int64_t remaining = -1;  // -1: no limit
  int status = 0;
  std::string body;
  bool drop = false;
  bool drop_answer = false;
  int delay_ms = 0;
  double fraction = 1.0;
  uint64_t seed = 1;
  std::mt19937_64 rng;
  uint64_t hits = 0;
};

// What the matching rules ask for one request.
struct FaultOutcome {
  int delay_ms = 0;
  bool drop = false;
  bool drop_answer = false;  // serve the request, then drop the connection
  int status = 0;            // 0: serve the request normally
  std::string body;
};

// The path as the rules see it: without a leading "/v2" segment and the query.
std::string_view faultPath(std::string_view path);

class Faults {
 public:
  // Adds one rule (an object) or several (an array); returns their ids.
  base::Result<std::vector<uint64_t>> add(const nlohmann::json& spec);
  // Consumes the rules that apply to the request.
  FaultOutcome apply(std::string_view method, std::string_view path);
  // The rules with what is left of their counts and their hits.
  nlohmann::json toJson() const;
  void clear();
  bool remove(uint64_t id);

 private:
  mutable std::mutex mu_;
  std::atomic<size_t> size_{0};  // lets requests skip the lock when there are no rules
  uint64_t next_id_ = 1;
  std::vector<FaultRule> rules_;
};

}  // namespace sim

#endif  // SIM_FAULTS_H_
