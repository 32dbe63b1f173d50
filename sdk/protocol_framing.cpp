#include "sdk/protocol_framing.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sdk {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// A host may hand over descriptors in non-blocking mode; then "try again"
// means waiting until the descriptor is ready, not the end of the channel.
bool waitReady(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

LineReader::LineReader(int fd, size_t cap) : fd_(fd), cap_(cap), buffer_(kReadChunk) {}

bool LineReader::fill() {
  if (eof_) return false;
  begin_ = 0;
  end_ = 0;
  while (true) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EINTR || waitReady(fd_, POLLIN))) continue;
    eof_ = true;  // end of input, or an error that ends it just the same
    return false;
  }
}

LineReader::Result LineReader::next(std::string& line, size_t& length) {
  line.clear();
  length = 0;
  bool any = false;
  while (true) {
    if (begin_ == end_ && !fill()) {
      if (!any) return Result::kEnd;
      break;  // a last line without its newline
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    const size_t available = end_ - begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = newline ? static_cast<size_t>(newline - start) : available;
    if (line.size() < cap_) line.append(start, std::min(take, cap_ - line.size()));
    length += take;
    begin_ += take;
    if (newline) {
      ++begin_;
      break;
    }
  }
  return length > cap_ ? Result::kTooLong : Result::kLine;
}

namespace {

// Writes the lines whole and in order with as few system calls as the
// descriptor allows; false when it cannot take them.
bool writeLines(int fd, const std::vector<std::string>& lines) {
  std::vector<iovec> parts;
  parts.reserve(lines.size());
  for (const std::string& line : lines)
    parts.push_back({const_cast<char*>(line.data()), line.size()});
  size_t at = 0;
  while (at < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - at, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + at, count);
    if (n < 0 && (errno == EINTR || waitReady(fd, POLLOUT))) continue;
    if (n <= 0) return false;
    for (size_t done = static_cast<size_t>(n); done > 0;) {
      iovec& part = parts[at];
      const size_t taken = std::min(done, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      done -= taken;
      if (part.iov_len == 0) ++at;
    }
  }
  return true;
}

}  // namespace

bool LineWriter::write(std::string line) {
  line.push_back('\n');
  std::unique_lock<std::mutex> lock(mu_);
  if (broken_) return false;
  queued_.push_back(std::move(line));
  if (writing_) return true;  // the thread that writes takes it along
  writing_ = true;
  std::vector<std::string> batch;
  while (!queued_.empty() && !broken_) {
    batch.swap(queued_);
    lock.unlock();
    const bool written = writeLines(fd_, batch);
    batch.clear();
    lock.lock();
    if (!written) broken_ = true;
  }
  queued_.clear();
  writing_ = false;
  return !broken_;
}

}  // namespace sdk
