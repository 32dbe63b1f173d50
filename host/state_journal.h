// The journal beside the state file (FILE.journal): the changes of a run
// since the state file was last written, one JSON record per line, appended
// and flushed to disk as they happen, so that recording a change costs what
// changed and not the size of the state. The first line names the serial of
// the state file the records apply to. The journal is folded into the state
// file (the whole file written, the journal removed) at the end of a run, and
// by the next run that takes the lock after a crash; until then every reader
// of the state applies it. A last record cut short by a crash was never
// acknowledged, so nothing relied on it, and it is ignored. Space written
// ahead of the records holds zero bytes, where the records end.
//   {"journal_version": 1, "state_serial": N}
//   {"put": RESOURCE}     a resource recorded; a pending create of it is settled
//   {"remove": ADDRESS}   a resource forgotten
//   {"pending": PENDING}  a create about to be sent
//   {"settle": ADDRESS}   a pending create that made no object
#ifndef HOST_STATE_JOURNAL_H_
#define HOST_STATE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "host/state.h"

namespace host {

std::string journalPath(const std::string& statePath);

// Each record is one line, newline included; the lines are those of the
// state file (resourceLine, pendingLine).
std::string putRecord(const std::string& resourceLine);
std::string removeRecord(const std::string& address);
std::string pendingRecord(const std::string& pendingLine);
std::string settleRecord(const std::string& address);

enum class JournalUse {
  kApplied,  // its records changed the state
  kEmpty,    // it holds no whole record
  kFolded,   // it was folded into the state file already
};

// Applies a journal's text to the state read from the file it sits beside;
// file names the journal in messages. A journal applied gives the serial
// after the one it names, the serial its fold writes.
base::Result<JournalUse> applyJournal(State& state, std::string_view text, const std::string& file);

// The journal a run appends to. The first append creates the file, in
// place of any left over, with its header. Later appends write into space
// written ahead (zero bytes), so that their flushes do not change the
// file's size.
class JournalWriter {
 public:
  explicit JournalWriter(std::string path) : path_(std::move(path)) {}
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Appends whole records and flushes them to disk before returning.
  base::Status append(int64_t stateSerial, std::string_view records);
  // Closes the journal and removes the file.
  base::Status remove();

 private:
  base::Status writeAhead();

  std::string path_;
  int fd_ = -1;
  size_t end_ = 0;   // where the records end
  size_t size_ = 0;  // of the file, space written ahead included
};

}  // namespace host

#endif  // HOST_STATE_JOURNAL_H_
