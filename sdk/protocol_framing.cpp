#include "sdk/protocol_framing.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/write_lines.h"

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

bool LineWriter::write(std::string line) {
  line.push_back('\n');
  std::unique_lock<std::mutex> lock(mu_);
  drained_.wait(lock, [&] { return broken_ || !writing_ || queued_bytes_ < max_queued_; });
  if (broken_) return false;
  queued_bytes_ += line.size();
  queued_.push_back(std::move(line));
  if (writing_) return true;  // the thread that writes takes it along
  writing_ = true;
  std::vector<std::string> batch;
  while (!queued_.empty() && !broken_) {
    batch.swap(queued_);
    queued_bytes_ = 0;
    lock.unlock();
    drained_.notify_all();
    const bool written = base::writeLines(fd_, batch) == 0;
    batch.clear();
    lock.lock();
    if (!written) broken_ = true;
  }
  queued_.clear();
  queued_bytes_ = 0;
  writing_ = false;
  const bool ok = !broken_;
  lock.unlock();
  drained_.notify_all();
  return ok;
}

}  // namespace sdk
