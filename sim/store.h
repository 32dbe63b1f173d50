// The objects that the simulated service holds: one table per object type,
// keyed by the number in the CID, safe for concurrent requests. With a state
// file every change is saved before it is answered; a change that cannot be
// saved is undone, so memory and file never disagree.
#ifndef SIM_STORE_H_
#define SIM_STORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/kind.h"

namespace sim {

// The CID of object number id of a kind.
std::string cidOf(const Kind& kind, uint64_t id);

// Outcome of a change.
struct WriteResult {
  enum Code { kOk, kNotFound, kRefused, kFailed } code = kOk;
  std::string text;  // the stored record's bytes, or the reason
};

using Clock = std::function<uint32_t()>;
using Keep = std::function<bool(const nlohmann::json& record)>;

class Store {
 public:
  // kinds lists every object type served; state_file empty keeps memory only.
  Store(std::vector<Kind> kinds, std::string state_file, std::string user_cid, Clock clock = {});

  const std::vector<Kind>& kinds() const { return kinds_; }
  const Kind* kind(std::string_view path) const;

  // Reads the state file, when there is one; a missing file is an empty state.
  base::Status load();
  // Serves these records (decoded by their kind) as the read-only objects of their paths.
  base::Status addFixed(const Kind& kind, const std::vector<nlohmann::json>& records);

  std::optional<std::string> fetch(const Kind& kind, uint64_t id) const;
  // The records that keep accepts (all when it is empty), as a JSON array.
  std::string list(const Kind& kind, const Keep& keep = {}) const;
  std::vector<std::string> cids(const Kind& kind) const;

  WriteResult create(const Kind& kind, const Finisher& finish);
  WriteResult update(const Kind& kind, uint64_t id, const Finisher& finish);
  WriteResult remove(const Kind& kind, uint64_t id);
  // Test staging: object id of the kind becomes these bytes exactly (any JSON,
  // not checked against the kind's record), created or replaced. Reads answer
  // them unchanged until the service writes the object again.
  WriteResult stage(const Kind& kind, uint64_t id, std::string bytes);
  // Drops every stored object and restarts the numbering; fixed objects stay.
  WriteResult reset();

  // Everything that the state file holds, as its JSON document.
  std::string dump() const;

 private:
  // A stored record: its bytes, and its parsed form, which is built on first
  // use only. Creates and reads, which use the bytes alone, then parse
  // nothing while they hold the lock.
  struct Entry {
    explicit Entry(std::string record_bytes);
    const nlohmann::json& doc() const;

    std::string bytes;
    bool staged = false;  // stored as given, not in the kind's canonical form

   private:
    struct Parsed {
      std::once_flag once;
      nlohmann::json doc;
    };
    std::unique_ptr<Parsed> parsed_ = std::make_unique<Parsed>();
  };
  struct Table {
    std::map<uint64_t, Entry> objects;
    uint64_t next_id = 1;
    bool fixed = false;  // served from flags, never saved
  };

  // The kind whose CIDs the text is of, and the object's number; none: null.
  std::pair<const Kind*, uint64_t> ownerOf(std::string_view cid) const;
  Table& table(const Kind& kind) { return tables_.at(kind.path); }
  const Table& table(const Kind& kind) const { return tables_.at(kind.path); }
  // Keeps the numbering of per-collector checks above those the record lists.
  void noteChecksLocked(const nlohmann::json& doc);
  // Puts the staged entry in place; returns the entry it replaced.
  std::optional<Entry> stageLocked(const Kind& kind, uint64_t id, std::string bytes);
  // A served read-only object (a collector, a user) of the path by its CID.
  const nlohmann::json* fixedLocked(std::string_view path, std::string_view cid) const;
  ServiceContext contextLocked(const std::string& cid, const nlohmann::json* previous);
  std::string serializeLocked() const;
  base::Status saveLocked();

  std::vector<Kind> kinds_;
  std::string state_file_;
  std::string user_cid_;
  Clock clock_;

  mutable std::shared_mutex mu_;
  std::map<std::string, Table, std::less<>> tables_;
  uint64_t next_check_id_ = 1;
};

}  // namespace sim

#endif  // SIM_STORE_H_
