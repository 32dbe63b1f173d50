// The process log: whole lines on standard error, written atomically so that
// lines from concurrent operations never interleave. Lines begin with their
// level in brackets ("[DEBUG]", "[WARN]", "[ERROR]", ...); no timestamp is added.
#ifndef BASE_LOG_H_
#define BASE_LOG_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace base {

// Writes one line (a trailing newline is added when missing).
void logLine(std::string_view line);

template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logLine(format(fmt, args...));
}

// Redirects log lines (tests capture them); an empty function restores
// standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

}  // namespace base

#endif  // BASE_LOG_H_
