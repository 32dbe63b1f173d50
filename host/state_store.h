// The state of a run that changes objects: held in memory, and written to
// the state file after every change by a writer thread. Changes that arrive
// while a write is under way share the next write, so that many operations
// in parallel do not queue behind one write each; a caller that needs its
// change on disk (a pending create, before the create is sent) waits for it.
#ifndef HOST_STATE_STORE_H_
#define HOST_STATE_STORE_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "host/state.h"

namespace host {

class StateStore {
 public:
  StateStore(std::string path, State initial);
  // Writes what is not written yet, then stops the writer.
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Each change returns the version that holds it.
  uint64_t putResource(ResourceState resource);
  uint64_t removeResource(const std::string& address);
  uint64_t addPending(PendingCreate pending);
  uint64_t removePending(const std::string& address);
  // Marks the state as changed as a whole (a refresh), so that it is written.
  uint64_t touch();
  // A create's answer: the resource (if any) replaces the pending mark.
  uint64_t settleCreate(const std::string& address, std::optional<ResourceState> resource);

  // Blocks until a write that holds the version is on disk. A failed write
  // fails this and every later wait: a run must not go on unrecorded.
  base::Status waitWritten(uint64_t version);
  // Waits for every change so far.
  base::Status flush();

  std::optional<ResourceState> resource(const std::string& address) const;
  State snapshot() const;

 private:
  struct Entry {
    ResourceState resource;
    std::string line;
  };

  uint64_t changed();  // called with mu_ held
  void writerLoop();

  const std::string path_;
  mutable std::mutex mu_;
  std::condition_variable wake_;     // the writer: there is something to write
  std::condition_variable written_;  // waiters: a write ended
  std::map<std::string, Entry> resources_;
  std::map<std::string, std::pair<PendingCreate, std::string>> pending_;
  int64_t serial_;
  uint64_t version_ = 0;
  uint64_t written_version_ = 0;
  std::optional<base::Error> failure_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace host

#endif  // HOST_STATE_STORE_H_
