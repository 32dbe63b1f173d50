#include "host/state_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/format.h"
#include "host/file_io.h"

namespace host {
namespace {

constexpr int kJournalVersion = 1;

// Space written ahead of the records, so that a flush writes the records'
// blocks only and need not commit a new file size or new blocks: at least
// this much, else as much as the journal already holds, up to the cap.
constexpr size_t kMinAhead = 64 * 1024;
constexpr size_t kMaxAhead = 4 * 1024 * 1024;
constexpr char kZeros[64 * 1024] = {};

std::string record(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(value.size() + key.size() + 8);
  out += "{\"";
  out += key;
  out += "\":";
  out += value;
  out += "}\n";
  return out;
}

std::string headerLine(int64_t stateSerial) {
  return base::format("{\"journal_version\":%d,\"state_serial\":%d}\n", kJournalVersion,
                      stateSerial);
}

// The journal's whole lines; a last line without its newline was cut short.
std::vector<std::string_view> wholeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

base::Result<std::string> addressOf(const Json& value, const std::string& where) {
  if (!value.is_string()) return base::fail(where + ": the address must be a text");
  return value.get<std::string>();
}

base::Status applyRecord(State& state, const Json& entry, const std::string& where) {
  if (!entry.is_object() || entry.size() != 1) {
    return base::fail(where + ": not a journal record");
  }
  const auto& [key, value] = *entry.items().begin();
  if (key == "put") {
    auto r = parseResourceEntry(value, where);
    if (!r) return std::unexpected(r.error());
    const std::string address = r->address.text();
    state.pending.erase(address);
    state.resources.insert_or_assign(address, std::move(*r));
  } else if (key == "pending") {
    auto p = parsePendingEntry(value, where);
    if (!p) return std::unexpected(p.error());
    state.pending.insert_or_assign(p->address.text(), std::move(*p));
  } else if (key == "remove" || key == "settle") {
    auto address = addressOf(value, where);
    if (!address) return std::unexpected(address.error());
    if (key == "remove") {
      state.resources.erase(*address);
    } else {
      state.pending.erase(*address);
    }
  } else {
    return base::fail(base::format("%s: unknown journal record %q", where, key));
  }
  return {};
}

}  // namespace

std::string journalPath(const std::string& statePath) {
  return statePath + ".journal";
}

std::string putRecord(const std::string& resourceLine) {
  return record("put", resourceLine);
}
std::string removeRecord(const std::string& address) {
  return record("remove", compact(address));
}
std::string pendingRecord(const std::string& pendingLine) {
  return record("pending", pendingLine);
}
std::string settleRecord(const std::string& address) {
  return record("settle", compact(address));
}

base::Result<JournalUse> applyJournal(State& state, std::string_view text,
                                      const std::string& file) {
  // Space written ahead holds zero bytes, which no record holds: the records
  // end at the first.
  text = text.substr(0, text.find('\0'));
  const auto lines = wholeLines(text);
  std::vector<Json> parsed;
  parsed.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Json entry = Json::parse(lines[i], nullptr, false);
    if (entry.is_discarded()) {
      // Only the last write can be cut short: what follows it was never
      // written. A bad line with records after it is damage, not a crash.
      if (i + 1 == lines.size()) break;
      return base::fail(base::format("%s: line %d is not a journal record", file, i + 1));
    }
    parsed.push_back(std::move(entry));
  }
  if (parsed.empty()) return JournalUse::kEmpty;
  const Json& header = parsed.front();
  const auto version = header.find("journal_version");
  const auto serial = header.find("state_serial");
  if (!header.is_object() || version == header.end() || serial == header.end() ||
      !serial->is_number_integer()) {
    return base::fail(base::format("%s: not a state journal (no \"state_serial\")", file));
  }
  if (*version != kJournalVersion) {
    return base::fail(
        base::format("%s: journal version %s is not supported (this gantrel-lite "
                     "reads version %d)",
                     file, version->dump(), kJournalVersion));
  }
  const int64_t base = serial->get<int64_t>();
  // Its fold wrote the state file, whose serial is then the next one, and
  // the run ended before it removed the journal.
  if (base + 1 == state.serial) return JournalUse::kFolded;
  if (base != state.serial) {
    return base::fail(
        base::format("%s: records changes to serial %d of the state, but the state file has "
                     "serial %d",
                     file, base, state.serial));
  }
  if (parsed.size() == 1) return JournalUse::kEmpty;
  for (size_t i = 1; i < parsed.size(); ++i) {
    if (auto applied = applyRecord(state, parsed[i], base::format("%s: line %d", file, i + 1));
        !applied) {
      return std::unexpected(applied.error());
    }
  }
  state.serial = base + 1;
  return JournalUse::kApplied;
}

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status JournalWriter::append(int64_t stateSerial, std::string_view records) {
  std::string header;
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return std::unexpected(sysError("cannot create", path_));
    // The file must be found after a crash, not only its content.
    if (auto synced = syncDirectory(path_); !synced) return synced;
    header = headerLine(stateSerial);
    // Header and first records in one write: a journal cut short in its
    // first write is one that holds nothing acknowledged.
    header.append(records);
    records = header;
  }
  if (auto written = writeAll(fd_, records, path_); !written) return written;
  end_ += records.size();
  // The first write is only as large as it, so that a run of one change
  // keeps a journal of that size; a later one past the space written ahead
  // writes more space behind its records, flushed with them.
  if (end_ > size_ && size_ > 0) {
    if (auto ahead = writeAhead(); !ahead) return ahead;
  }
  size_ = std::max(size_, end_);
  if (::fdatasync(fd_) != 0) return std::unexpected(sysError("cannot flush", path_));
  return {};
}

base::Status JournalWriter::writeAhead() {
  size_t ahead = std::clamp(end_, kMinAhead, kMaxAhead);
  for (size_t left = ahead; left > 0;) {
    const size_t n = std::min(left, sizeof kZeros);
    if (auto written = writeAll(fd_, std::string_view(kZeros, n), path_); !written) return written;
    left -= n;
  }
  // The next records go where these end.
  if (::lseek(fd_, static_cast<off_t>(end_), SEEK_SET) < 0) {
    return std::unexpected(sysError("cannot write", path_));
  }
  size_ = end_ + ahead;
  return {};
}

base::Status JournalWriter::remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  end_ = size_ = 0;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(sysError("cannot remove", path_));
  }
  return {};
}

}  // namespace host
