// Collects the log lines written while it lives, for tests that check what
// was logged; the sink before it comes back when it ends.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace test {

class LogCapture {
 public:
  LogCapture() {
    previous_ = base::setLogSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { base::setLogSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // Whether any line holds text.
  bool contains(std::string_view text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  base::LogSink previous_;
  std::vector<std::string> lines_;
};

}  // namespace test

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
