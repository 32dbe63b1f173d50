/*
 * Sends each line to a replaceable sink or, without one, to standard error; a single mutex guards
 * both and stays locked while the sink runs, so a sink must not call logLine or setLogSink itself.
 */
#include "base/log.h"

#include <unistd.h>

#include <mutex>

namespace base {
namespace {

std::mutex& logMutex() {
  static std::mutex mu;
  return mu;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data, so the loop goes on with the rest.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;  // nowhere left to report a failing log
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void logLine(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::lock_guard<std::mutex> lock(logMutex());
  if (sink()) {
    text.pop_back();
    sink()(text);
    return;
  }
  writeAll(STDERR_FILENO, text);
}

LogSink setLogSink(LogSink s) {
  std::lock_guard<std::mutex> lock(logMutex());
  LogSink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

}  // namespace base
