#include "host/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "host/state.h"
#include "host/value.h"

namespace host {
namespace {

std::string readAll(int fd) {
  std::string out;
  char buffer[1024];
  ::lseek(fd, 0, SEEK_SET);
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > 65536) break;
  }
  return out;
}

// "process 123, apply since 2024-05-01T10:00:00Z" from the lock file's text.
std::string describeHolder(const std::string& text) {
  Json holder = Json::parse(text, nullptr, false);
  if (!holder.is_object() || !holder.contains("pid")) return "a process that left no details";
  return base::format("process %s, %s since %s", holder.value("pid", Json()).dump(),
                      holder.value("command", std::string("?")),
                      holder.value("started", std::string("?")));
}

// The lock file this process holds. One run holds one lock at a time.
std::mutex held_mu;
std::string held_path;

}  // namespace

void removeHeldLock() {
  std::lock_guard lock(held_mu);
  if (!held_path.empty()) ::unlink(held_path.c_str());
  held_path.clear();
}

std::string lockPath(const std::string& statePath) {
  return statePath + ".lock";
}

base::Result<std::unique_ptr<StateLock>> StateLock::acquire(const std::string& statePath,
                                                            const std::string& command,
                                                            std::string* stale) {
  const std::string path = lockPath(statePath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      return base::fail(
          base::format("cannot create the lock file %s: %s", path, std::strerror(errno)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = readAll(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) {
        return base::fail(base::format(
            "the state %s is locked by another run (%s); wait for it to end, then try again",
            statePath, describeHolder(holder)));
      }
      return base::fail(base::format("cannot lock %s: %s", path, std::strerror(error)));
    }
    // The holder before us may have removed the file between our open and
    // our lock; then we hold a lock on a file nobody else sees: start over.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    const std::string previous = readAll(fd);
    if (!previous.empty() && stale != nullptr) *stale = describeHolder(previous);
    const std::string mine =
        Json{{"pid", ::getpid()}, {"command", command}, {"started", utcNow()}}.dump() + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mine.data(), mine.size(), 0) < 0) {
      const int error = errno;
      ::close(fd);
      return base::fail(
          base::format("cannot write the lock file %s: %s", path, std::strerror(error)));
    }
    {
      std::lock_guard lock(held_mu);
      held_path = path;
    }
    return std::unique_ptr<StateLock>(new StateLock(path, fd));
  }
  return base::fail(base::format("cannot lock %s: it keeps changing", path));
}

StateLock::~StateLock() {
  // Removed while still held, so that no other run can lock the old file.
  {
    std::lock_guard lock(held_mu);
    if (held_path == path_) held_path.clear();
  }
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace host
