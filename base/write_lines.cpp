/*
 * Points one iovec at each text without copying and advances these entries in place, so a partial
 * writev resumes at the first unwritten byte.
 */
#include "base/write_lines.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace base {

int writeLines(int fd, const std::vector<std::string>& texts) {
  std::vector<iovec> parts;
  parts.reserve(texts.size());
  for (const std::string& text : texts)
    parts.push_back({const_cast<char*>(text.data()), text.size()});
  size_t at = 0;
  const auto skipWritten = [&] {
    while (at < parts.size() && parts[at].iov_len == 0)
      ++at;
  };
  // Keeps parts[at] non-empty, since a writev of only empty entries returns 0, which the loop
  // reports as EIO.
  skipWritten();
  while (at < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - at, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return errno;
      }
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    // For "abc", "de" and n = 4, the first pass uses up "abc", the second leaves "e" for the next
    // writev.
    for (size_t done = static_cast<size_t>(n); done > 0; skipWritten()) {
      iovec& part = parts[at];
      const size_t taken = std::min(done, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      done -= taken;
    }
    skipWritten();
  }
  return 0;
}

}  // namespace base
