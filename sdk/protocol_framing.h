// Newline-delimited framing of the plug-in protocol: one message per line.
#ifndef SDK_PROTOCOL_FRAMING_H_
#define SDK_PROTOCOL_FRAMING_H_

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
// interleave. Once the reader of the descriptor has gone, further lines are
// dropped.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // Appends the newline; false when the line could not be written.
  bool write(std::string line);

 private:
  int fd_;
  std::mutex mu_;
  bool broken_ = false;  // guarded by mu_
};

}  // namespace sdk

#endif  // SDK_PROTOCOL_FRAMING_H_
