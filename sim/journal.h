// The request journal: what reached the API, for tests to inspect. The
// token header is masked before anything is kept.
#ifndef SIM_JOURNAL_H_
#define SIM_JOURNAL_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The header that carries the API token, and what the journal shows instead.
inline constexpr std::string_view kTokenHeader = "X-Nivora-Auth-Token";
inline constexpr std::string_view kMaskedValue = "********";

struct JournalEntry {
  uint64_t seq = 0;
  std::string method;
  std::string target;  // path with its query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 0;               // 0: the connection was dropped before serving
  bool answer_dropped = false;  // served with this status, but the answer never went out
  int64_t at_ms = 0;            // when it was recorded, in milliseconds since the journal began
};

// True for the headers whose values are secrets.
bool isSecretHeader(std::string_view name);

class Journal {
 public:
  // Keeps at most limit entries (the oldest go first); 0 keeps none.
  explicit Journal(size_t limit) : limit_(limit) {}

  // Masks secret headers and appends the entry.
  void add(JournalEntry entry);
  // The entries in arrival order, as a JSON array.
  std::string toJson() const;
  void clear();

 private:
  mutable std::mutex mu_;
  size_t limit_;
  uint64_t next_seq_ = 1;
  const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::deque<JournalEntry> entries_;
};

}  // namespace sim

#endif  // SIM_JOURNAL_H_
