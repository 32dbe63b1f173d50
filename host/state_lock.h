// The lock that keeps two runs from changing one state at once: FILE.lock
// beside the state file, held with flock(2) for the life of the run, so that
// the kernel releases it when the holder dies. The file names the holder, for
// the message a second run gets; one left behind by a dead run is stale and
// taken over.
#ifndef HOST_STATE_LOCK_H_
#define HOST_STATE_LOCK_H_

#include <memory>
#include <string>

#include "base/error.h"

namespace host {

class StateLock {
 public:
  // command names the run in the lock file ("apply"). When a stale lock is
  // taken over, *stale describes its holder.
  static base::Result<std::unique_ptr<StateLock>> acquire(const std::string& statePath,
                                                          const std::string& command,
                                                          std::string* stale);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  StateLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

std::string lockPath(const std::string& statePath);

// Removes the lock file this process holds, if any: for a run that ends at
// once on an interrupt, before destructors run. Safe to call from the
// thread that takes signals.
void removeHeldLock();

}  // namespace host

#endif  // HOST_STATE_LOCK_H_
