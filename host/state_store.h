// The state of a run that changes objects: held in memory, with each change
// appended to the journal beside the state file by a writer thread, so that
// recording a change costs what changed, not the size of the state. Changes
// that arrive while a write is under way share the next one, so that many
// operations in parallel do not queue behind one flush each; a caller that
// needs its change on disk (a pending create, before the create is sent)
// waits for it. fold() writes the whole state file at the end of the run.
#ifndef HOST_STATE_STORE_H_
#define HOST_STATE_STORE_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "host/state.h"
#include "host/state_journal.h"

namespace host {

class StateStore {
 public:
  // initial is the state the file at path holds, with no journal beside it.
  StateStore(std::string path, State initial);
  // Writes what is not written yet, then stops the writer. A journal not
  // folded stays beside the state file, which every reader applies.
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Each change returns the version that holds it.
  uint64_t putResource(ResourceState resource);
  uint64_t removeResource(const std::string& address);
  uint64_t addPending(PendingCreate pending);
  uint64_t removePending(const std::string& address);
  // The outputs as the apply found them, in place of those held; written by
  // fold() (they are not journalled: the next apply finds them again).
  void setOutputs(const std::map<std::string, OutputValue>& outputs);
  // A create's answer: the resource (if any) replaces the pending mark.
  uint64_t settleCreate(const std::string& address, std::optional<ResourceState> resource);

  // Blocks until a write that holds the version is on disk. A failed write
  // fails this and every later wait: a run must not go on unrecorded.
  base::Status waitWritten(uint64_t version);
  // Waits for every change so far.
  base::Status flush();
  // Writes every change so far into the state file and removes the journal;
  // called when no change is under way. On failure the journal stays, and
  // with it every change.
  base::Status fold();

 private:
  // Takes a record built by the caller, with mu_ held.
  uint64_t changed(std::string record);
  void writerLoop();

  const std::string path_;
  mutable std::mutex mu_;
  std::condition_variable wake_;     // the writer: there is something to write
  std::condition_variable written_;  // waiters: a write ended
  // Resources and pending creates as the lines the file holds: all that a
  // fold needs, and nothing more is kept.
  std::map<std::string, std::string> resources_;
  std::map<std::string, std::string> pending_;
  std::string outputs_;  // compact text
  bool outputs_changed_ = false;
  std::vector<std::string> queued_;  // records not yet handed to the writer
  int64_t serial_;                   // of the state file the journal applies to
  uint64_t version_ = 0;
  uint64_t written_version_ = 0;
  std::optional<base::Error> failure_;
  bool stopping_ = false;
  JournalWriter journal_;  // used by the writer thread, and by fold() once it is idle
  std::thread writer_;
};

}  // namespace host

#endif  // HOST_STATE_STORE_H_
