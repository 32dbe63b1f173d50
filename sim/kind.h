// An object type of the API as the simulator serves it: its path, and the
// record through which its JSON passes.
#ifndef SIM_KIND_H_
#define SIM_KIND_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace sim {

// What the service knows when it stores a record.
struct ServiceContext {
  std::string cid;                           // of the record being stored
  uint32_t now = 0;                          // seconds since the epoch
  std::string user_cid;                      // the user that makes the change
  const nlohmann::json* previous = nullptr;  // the stored record, on update
  std::function<uint64_t()> next_check_id;   // numbers of the per-collector checks
  std::function<const nlohmann::json*(std::string_view cid)> broker;  // served collectors
  std::function<const nlohmann::json*(std::string_view cid)> user;    // served users
  // The CIDs and stored records of a path, in the order of their numbers.
  using StoredRecord = std::pair<std::string, const nlohmann::json*>;
  std::function<std::vector<StoredRecord>(std::string_view path)> records;
};

// Builds the bytes of the record to store; an error refuses the request (400).
using Finisher = std::function<base::Result<std::string>(const ServiceContext&)>;

// Decodes JSON into the kind's record and encodes the record: the bytes that
// the service stores and answers with. An error says why the JSON is not of
// the record's shape.
using Canonical = std::function<base::Result<std::string>(const nlohmann::json& doc)>;

struct Kind {
  std::string path;       // "/graph"
  std::string name;       // "graph", as messages name it
  bool writable = false;  // create, update and delete are served
  Canonical canonical;
};

}  // namespace sim

#endif  // SIM_KIND_H_
