/*
 * Keeps records in memory as encoded bytes and mirrors them to one JSON state file. Create,
 * update, remove, stage and reset each take the exclusive lock, change the tables, save the whole
 * state and put the old values back if saving fails; reads share the lock. On create and update a
 * finisher callback produces the bytes, working through a context that reaches back into the
 * locked tables. Fixed tables are served but not saved, and staged entries are saved apart so that
 * their exact bytes survive. Methods ending in "Locked" rely on the caller to hold the lock.
 */
#include "sim/store.h"

#include <ctime>
#include <mutex>

#include "base/format.h"
#include "sim/kinds.h"
#include "sim/state_file.h"

namespace sim {
namespace {

constexpr int kStateVersion = 1;
constexpr std::string_view kCheckPath = "/check";

// The text member key of an object, or the empty text.
std::string textMember(const nlohmann::json& doc, const char* key) {
  if (!doc.is_object()) return {};
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Our encoder's output is always valid JSON; a failure would leave a null.
nlohmann::json parseRecord(const std::string& bytes) {
  return nlohmann::json::parse(bytes, nullptr, false);
}

uint32_t systemClock() {
  return static_cast<uint32_t>(std::time(nullptr));
}

// The number at the end of a CID of the given path ("/graph/12" -> 12).
std::optional<uint64_t> idOf(std::string_view path, std::string_view cid) {
  // At least a slash and one digit must follow the path. The slash test keeps "/check" from
  // claiming "/check_bundle/3".
  if (!cid.starts_with(path) || cid.size() < path.size() + 2 || cid[path.size()] != '/') {
    return std::nullopt;
  }
  uint64_t id = 0;
  for (char c : cid.substr(path.size() + 1)) {
    // The bound is checked before multiplying: an id of at most (UINT64_MAX - 9) / 10 can take any
    // further digit without wrapping. Leading zeros pass, so "/graph/012" and "/graph/12" name the
    // same object.
    if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  return id;
}

}  // namespace

Store::Entry::Entry(std::string record_bytes) : bytes(std::move(record_bytes)) {}

// Parses on the first call and returns the same document afterwards, so bytes must not change once
// this has run. The reference lives as long as the entry's parsed form, and a moved-from entry has
// none, so it must not be asked.
const nlohmann::json& Store::Entry::doc() const {
  // Several readers may ask at once under the shared lock.
  std::call_once(parsed_->once, [this] { parsed_->doc = parseRecord(bytes); });
  return parsed_->doc;
}

std::string cidOf(const Kind& kind, uint64_t id) {
  return kind.path + "/" + std::to_string(id);
}

Store::Store(std::vector<Kind> kinds, std::string state_file, std::string user_cid, Clock clock)
    : kinds_(std::move(kinds)),
      state_file_(std::move(state_file)),
      user_cid_(std::move(user_cid)),
      clock_(clock ? std::move(clock) : Clock(systemClock)) {
  // Every kind gets its table now, because table() looks it up with at(), which throws for a path
  // that is not there.
  for (const Kind& k : kinds_)
    tables_[k.path];
}

std::pair<const Kind*, uint64_t> Store::ownerOf(std::string_view cid) const {
  for (const Kind& k : kinds_) {
    if (std::optional<uint64_t> id = idOf(k.path, cid)) return {&k, *id};
  }
  return {nullptr, 0};
}

const Kind* Store::kind(std::string_view path) const {
  for (const Kind& k : kinds_) {
    if (k.path == path) return &k;
  }
  return nullptr;
}

// Rebuilds the tables in the order numbering, plain objects, staged objects, so that each later
// step can raise the counters or replace an entry. Tables already marked fixed keep their own
// numbering and take no staged entries.
base::Status Store::load() {
  if (state_file_.empty()) return {};
  auto data = readWholeFile(state_file_);
  if (!data) return base::fail(data.error());
  if (!data->has_value()) return {};
  auto bad = [&](std::string_view why) {
    return base::fail(base::format("state file %q: %s", state_file_, why));
  };
  nlohmann::json doc = nlohmann::json::parse(**data, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return bad("not a JSON object");
  auto version = doc.find("version");
  if (version == doc.end() || *version != kStateVersion) {
    return bad(base::format("unsupported version %s",
                            version == doc.end() ? std::string("(none)") : version->dump()));
  }
  // Both members may be absent: a file with just the version loads as an empty state.
  nlohmann::json ids = doc.contains("next_ids") ? doc["next_ids"] : nlohmann::json::object();
  nlohmann::json objects = doc.contains("objects") ? doc["objects"] : nlohmann::json::array();
  if (!ids.is_object()) return bad("\"next_ids\" is not an object");
  if (!objects.is_array()) return bad("\"objects\" is not a list");
  std::unique_lock lock(mu_);
  for (const auto& [path, next] : ids.items()) {
    if (!next.is_number_unsigned())
      return bad(base::format("next_ids member %q is no number", path));
    // The check counter shares "next_ids" with the tables but lives in its own field. Paths
    // without a table are skipped here, whereas an object with an unknown path fails the load.
    if (path == kCheckPath) {
      next_check_id_ = next.get<uint64_t>();
    } else if (auto it = tables_.find(path); it != tables_.end() && !it->second.fixed) {
      it->second.next_id = next.get<uint64_t>();
    }
  }
  for (const nlohmann::json& record : objects) {
    std::string cid = textMember(record, "_cid");
    auto [owner, id] = ownerOf(cid);
    if (owner == nullptr || !owner->writable || !owner->canonical) {
      return bad(base::format("object with unknown CID %q", cid));
    }
    // Encoding the record again gives the stored bytes the kind's own form, however the file was
    // laid out.
    auto bytes = owner->canonical(record);
    if (!bytes) return bad(base::format("object %s: %s", cid, bytes.error().text));
    Table& t = table(*owner);
    Entry& entry = t.objects.insert_or_assign(id, Entry(std::move(*bytes))).first->second;
    // A saved count that is too low is lifted past the records: with next_id 3 and an object 7,
    // the next create gets 8.
    if (t.next_id <= id) t.next_id = id + 1;
    // A hand-edited file may lack the count of checks; never hand out one twice.
    noteChecksLocked(entry.doc());
  }
  // Staged objects: CID to the exact bytes, kept as a JSON text each.
  if (auto staged = doc.find("staged"); staged != doc.end()) {
    if (!staged->is_object()) return bad("\"staged\" is not an object");
    for (const auto& [cid, bytes] : staged->items()) {
      auto [owner, id] = ownerOf(cid);
      if (owner == nullptr || tables_.at(owner->path).fixed) {
        return bad(base::format("staged object with unknown CID %q", cid));
      }
      // The value is a string whose content must itself parse, since reads hand that content out
      // as JSON and doc() parses it.
      if (!bytes.is_string() || !nlohmann::json::accept(bytes.get<std::string>())) {
        return bad(base::format("staged object %s is no JSON text", cid));
      }
      stageLocked(*owner, id, bytes.get<std::string>());
    }
  }
  return {};
}

// Marks the table fixed, which keeps it out of saves and resets and opens it to the broker and
// user lookups. Duplicates are compared by number, so "/broker/7" and "/broker/07" clash.
base::Status Store::addFixed(const Kind& kind, const std::vector<nlohmann::json>& records) {
  std::unique_lock lock(mu_);
  Table& t = table(kind);
  t.fixed = true;
  for (const nlohmann::json& record : records) {
    std::string cid = textMember(record, "_cid");
    std::optional<uint64_t> id = idOf(kind.path, cid);
    if (!id) return base::fail(base::format("%s with invalid CID %q", kind.name, cid));
    if (t.objects.contains(*id)) return base::fail(base::format("%s %s twice", kind.name, cid));
    auto bytes = kind.canonical(record);
    if (!bytes) return base::fail(base::format("%s %s: %s", kind.name, cid, bytes.error().text));
    t.objects.insert_or_assign(*id, Entry(std::move(*bytes)));
    if (t.next_id <= *id) t.next_id = *id + 1;
  }
  return {};
}

std::optional<std::string> Store::fetch(const Kind& kind, uint64_t id) const {
  std::shared_lock lock(mu_);
  const Table& t = table(kind);
  auto it = t.objects.find(id);
  if (it == t.objects.end()) return std::nullopt;
  return it->second.bytes;
}

// Joins the stored bytes in ascending numeric order, 9 before 10, and parses a record only when
// there is a filter. The filter runs under the shared lock, so it must not call back into the
// store's locking methods.
std::string Store::list(const Kind& kind, const Keep& keep) const {
  std::string out = "[";
  std::shared_lock lock(mu_);
  for (const auto& [id, entry] : table(kind).objects) {
    if (keep && !keep(entry.doc())) continue;
    if (out.size() > 1) out.push_back(',');
    out += entry.bytes;
  }
  out.push_back(']');
  return out;
}

std::vector<std::string> Store::cids(const Kind& kind) const {
  std::vector<std::string> out;
  std::shared_lock lock(mu_);
  for (const auto& [id, entry] : table(kind).objects)
    out.push_back(cidOf(kind, id));
  return out;
}

// Yields null for a path that is not fixed, even if such an object exists. The pointer leads into
// the table's entry, so it is to be used only while the lock is held.
const nlohmann::json* Store::fixedLocked(std::string_view path, std::string_view cid) const {
  auto t = tables_.find(path);
  std::optional<uint64_t> id = idOf(path, cid);
  if (t == tables_.end() || !t->second.fixed || !id) return nullptr;
  auto it = t->second.objects.find(*id);
  return it == t->second.objects.end() ? nullptr : &it->second.doc();
}

// The callbacks capture this and take no lock of their own, so they may run only inside the
// finisher, while the caller holds the lock. Each next_check_id call advances the counter at once,
// which is why callers note its value beforehand and restore it on refusal or failure.
ServiceContext Store::contextLocked(const std::string& cid, const nlohmann::json* previous) {
  ServiceContext ctx;
  ctx.cid = cid;
  ctx.now = clock_();
  ctx.user_cid = user_cid_;
  ctx.previous = previous;
  ctx.next_check_id = [this] { return next_check_id_++; };
  ctx.broker = [this](std::string_view cid) { return fixedLocked(kBrokerPath, cid); };
  ctx.user = [this](std::string_view cid) { return fixedLocked(kUserPath, cid); };
  ctx.records = [this](std::string_view path) {
    std::vector<ServiceContext::StoredRecord> out;
    if (auto t = tables_.find(path); t != tables_.end()) {
      for (const auto& [id, entry] : t->second.objects)
        out.emplace_back(std::string(path) + "/" + std::to_string(id), &entry.doc());
    }
    return out;
  };
  return ctx;
}

WriteResult Store::create(const Kind& kind, const Finisher& finish) {
  std::unique_lock lock(mu_);
  Table& t = table(kind);
  // The number is only read here and is taken once the finisher succeeds, so a refused create
  // leaves no gap.
  const uint64_t id = t.next_id;
  const uint64_t checks_before = next_check_id_;
  auto bytes = finish(contextLocked(cidOf(kind, id), nullptr));
  if (!bytes) {
    next_check_id_ = checks_before;
    return {WriteResult::kRefused, bytes.error().text};
  }
  t.objects.insert_or_assign(id, Entry(*bytes));
  // Must precede the save, which writes next_id to the file; otherwise a restart would begin from
  // the old count.
  t.next_id = id + 1;
  if (auto saved = saveLocked(); !saved) {
    t.objects.erase(id);
    t.next_id = id;
    next_check_id_ = checks_before;
    return {WriteResult::kFailed, saved.error().text};
  }
  return {WriteResult::kOk, std::move(*bytes)};
}

WriteResult Store::update(const Kind& kind, uint64_t id, const Finisher& finish) {
  std::unique_lock lock(mu_);
  Table& t = table(kind);
  auto it = t.objects.find(id);
  if (it == t.objects.end()) return {WriteResult::kNotFound, {}};
  const uint64_t checks_before = next_check_id_;
  // The finisher sees the current record through a pointer into its entry, so the entry may be
  // replaced only after it returns.
  auto bytes = finish(contextLocked(cidOf(kind, id), &it->second.doc()));
  if (!bytes) {
    next_check_id_ = checks_before;
    return {WriteResult::kRefused, bytes.error().text};
  }
  // The new entry starts with staged false, so an update moves a staged object back among the
  // plain ones. The old entry, flag included, is held for the undo.
  Entry old = std::exchange(it->second, Entry(*bytes));
  if (auto saved = saveLocked(); !saved) {
    it->second = std::move(old);
    next_check_id_ = checks_before;
    return {WriteResult::kFailed, saved.error().text};
  }
  return {WriteResult::kOk, std::move(*bytes)};
}

// Leaves next_id alone, so the number is not handed out again: after removing 7 with next_id 8,
// the next create still gets 8.
WriteResult Store::remove(const Kind& kind, uint64_t id) {
  std::unique_lock lock(mu_);
  Table& t = table(kind);
  auto it = t.objects.find(id);
  if (it == t.objects.end()) return {WriteResult::kNotFound, {}};
  Entry old = std::move(it->second);
  t.objects.erase(it);
  if (auto saved = saveLocked(); !saved) {
    t.objects.insert_or_assign(id, std::move(old));
    return {WriteResult::kFailed, saved.error().text};
  }
  return {};
}

void Store::noteChecksLocked(const nlohmann::json& doc) {
  if (!doc.is_object()) return;
  if (auto checks = doc.find("_checks"); checks != doc.end() && checks->is_array()) {
    for (const nlohmann::json& check : *checks) {
      std::optional<uint64_t> n =
          idOf(kCheckPath, check.is_string() ? check.get<std::string>() : "");
      // With the counter at 5, a record listing "/check/4" and "/check/9" moves it to 10; entries
      // that are no check CID are passed over.
      if (n && next_check_id_ <= *n) next_check_id_ = *n + 1;
    }
  }
}

// An existing entry is moved out and erased first, because emplace would keep it and ignore the
// new bytes. Both counters may rise here, so a caller that can fail has to save them beforehand.
std::optional<Store::Entry> Store::stageLocked(const Kind& kind, uint64_t id, std::string bytes) {
  Table& t = table(kind);
  std::optional<Entry> old;
  if (auto it = t.objects.find(id); it != t.objects.end()) {
    old = std::move(it->second);
    t.objects.erase(it);
  }
  Entry& entry = t.objects.emplace(id, Entry(std::move(bytes))).first->second;
  entry.staged = true;
  if (t.next_id <= id) t.next_id = id + 1;
  noteChecksLocked(entry.doc());
  return old;
}

WriteResult Store::stage(const Kind& kind, uint64_t id, std::string bytes) {
  std::unique_lock lock(mu_);
  Table& t = table(kind);
  const uint64_t next_before = t.next_id;
  const uint64_t checks_before = next_check_id_;
  // Passes a copy of the bytes, as the original is returned to the caller on success.
  std::optional<Entry> old = stageLocked(kind, id, bytes);
  if (auto saved = saveLocked(); !saved) {
    t.objects.erase(id);
    if (old) t.objects.emplace(id, std::move(*old));
    t.next_id = next_before;
    next_check_id_ = checks_before;
    return {WriteResult::kFailed, saved.error().text};
  }
  return {WriteResult::kOk, std::move(bytes)};
}

WriteResult Store::reset() {
  std::unique_lock lock(mu_);
  std::map<std::string, Table, std::less<>> before;
  for (auto& [path, t] : tables_) {
    if (t.fixed) continue;
    // Swaps in an empty table instead of erasing the key, which table() still needs, and keeps the
    // old one for the undo. Its numbering restarts at 1.
    before[path] = std::exchange(t, Table{});
  }
  const uint64_t checks_before = std::exchange(next_check_id_, 1);
  if (auto saved = saveLocked(); !saved) {
    for (auto& [path, t] : before)
      tables_[path] = std::move(t);
    next_check_id_ = checks_before;
    return {WriteResult::kFailed, saved.error().text};
  }
  return {};
}

// Splices record bytes straight into the text, so plain objects are neither parsed nor encoded
// again. The result depends on each of them being valid JSON.
std::string Store::serializeLocked() const {
  nlohmann::json ids = nlohmann::json::object();
  ids[std::string(kCheckPath)] = next_check_id_;
  std::string objects;
  nlohmann::json staged = nlohmann::json::object();
  for (const auto& [path, t] : tables_) {
    if (t.fixed) continue;
    ids[path] = t.next_id;
    for (const auto& [id, entry] : t.objects) {
      if (entry.staged) {
        // Stored as a JSON string rather than as a value, so spacing and member order survive:
        // {"b": 1} comes back with its blank.
        staged[path + "/" + std::to_string(id)] = entry.bytes;
        continue;
      }
      if (!objects.empty()) objects.push_back(',');
      objects += entry.bytes;
    }
  }
  // "staged" only when there is any, so that files without it stay as they were.
  return "{\"version\":" + std::to_string(kStateVersion) + ",\"next_ids\":" + ids.dump() +
         ",\"objects\":[" + objects + "]" +
         (staged.empty() ? std::string() : ",\"staged\":" + staged.dump()) + "}";
}

base::Status Store::saveLocked() {
  // Without a state file saving counts as done, so the callers' undo branches do not run.
  if (state_file_.empty()) return {};
  return writeFileAtomically(state_file_, serializeLocked());
}

// Builds the document from memory, so it also works when no state file is set.
std::string Store::dump() const {
  std::shared_lock lock(mu_);
  return serializeLocked();
}

}  // namespace sim
