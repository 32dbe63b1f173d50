// Newline-delimited framing of the plug-in protocol: one message per line.
#ifndef SDK_PROTOCOL_FRAMING_H_
#define SDK_PROTOCOL_FRAMING_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

// Reads lines from a file descriptor. A line longer than the cap is not
// buffered whole: its first cap bytes are kept, the rest is skipped up to
// the next newline, and reading goes on from there.
class LineReader {
 public:
  enum class Result {
    kLine,     // line holds the whole line, without its newline
    kTooLong,  // line holds the first cap bytes; length the full length
    kEnd,      // end of input (or a read error)
  };

  LineReader(int fd, size_t cap);

  Result next(std::string& line, size_t& length);

 private:
  bool fill();

  int fd_;
  size_t cap_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// Writes whole lines to a file descriptor; concurrent writers never
// interleave. One thread at a time is in write(2), without holding the
// lock: a line given meanwhile is queued and goes out with that thread's
// next write, so a worker never waits on another's system call, and answers
// that finish together reach the reader in one write. A reader that falls
// behind holds writers back, as a full pipe would: a line waits while the
// queue holds max_queued bytes or more. Once the reader of the descriptor has
// gone, further lines are dropped.
class LineWriter {
 public:
  explicit LineWriter(int fd, size_t max_queued = 4 << 20) : fd_(fd), max_queued_(max_queued) {}

  // Appends the newline; false once the channel is known to be broken (the
  // line is dropped). A queued line that then fails is dropped with the
  // rest.
  bool write(std::string line);

 private:
  int fd_;
  const size_t max_queued_;
  std::mutex mu_;
  std::condition_variable drained_;  // the queue was taken, or the channel broke
  bool writing_ = false;             // guarded by mu_: a thread is writing
  std::vector<std::string> queued_;  // guarded by mu_
  size_t queued_bytes_ = 0;          // guarded by mu_
  bool broken_ = false;              // guarded by mu_
};

}  // namespace sdk

#endif  // SDK_PROTOCOL_FRAMING_H_
