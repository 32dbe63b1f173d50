/*
 * Turns level names into LogLevel values and copies a log stream line by line, dropping what lies
 * below a threshold. Names are compared in lower case against two tables: the setting accepts the
 * first alone, a line's bracketed prefix either. LogRelay's thread cuts its input into lines, and
 * pass() weighs the level lineLevel() finds against the threshold, which relies on the enum's
 * rising order.
 */
#include "host/log_level.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <span>
#include <utility>

#include "base/format.h"
#include "base/log.h"

namespace host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

using Name = std::pair<std::string_view, LogLevel>;

// The values GANTREL_LOG takes.
constexpr Name kSettings[] = {{"trace", LogLevel::kTrace},
                              {"debug", LogLevel::kDebug},
                              {"info", LogLevel::kInfo},
                              {"warn", LogLevel::kWarn},
                              {"error", LogLevel::kError}};
// What log lines carry besides those.
constexpr Name kLineNames[] = {
    {"warning", LogLevel::kWarn}, {"err", LogLevel::kError}, {"fatal", LogLevel::kError}};

std::optional<LogLevel> find(std::span<const Name> names, std::string_view text) {
  const std::string name = lower(text);
  for (const auto& [known, level] : names) {
    if (name == known) return level;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view text) {
  if (text.empty()) return LogLevel::kOff;
  return find(kSettings, text);
}

LogSetting logSetting(std::string_view value) {
  if (auto level = parseLogLevel(value)) return {*level, ""};
  return {LogLevel::kTrace, base::format("GANTREL_LOG=%q is not a log level "
                                         "(accepted: %s, in any case); logging "
                                         "everything",
                                         value, kLogLevelNames)};
}

LogLevel lineLevel(std::string_view line) {
  if (!line.starts_with('[')) return LogLevel::kInfo;
  const size_t end = line.find(']');
  if (end == std::string_view::npos) return LogLevel::kInfo;
  // For "[WARN] x" the bracket closes at 5, so four characters from 1 are taken: "WARN".
  const std::string_view name = line.substr(1, end - 1);
  return find(kSettings, name).value_or(find(kLineNames, name).value_or(LogLevel::kInfo));
}

LogRelay::LogRelay(int from, int to, LogLevel threshold)
    : from_(from), to_(to), threshold_(threshold) {
  thread_ = std::thread([this] {
    std::string buffer;
    char chunk[8192];
    while (true) {
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      size_t start = 0;
      // A read can end in the middle of a line or hold several. Whole lines are passed on, and the
      // rest stays in the buffer for the next read to complete.
      for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
        pass(std::string_view(buffer).substr(start, end - start));
      buffer.erase(0, start);
    }
    // Input that ends without a newline leaves its last line here.
    if (!buffer.empty()) pass(buffer);
  });
}

LogRelay::~LogRelay() {
  // The thread still uses both descriptors, so it must end before they are closed. This blocks for
  // as long as a writer keeps the input open.
  thread_.join();
  ::close(from_);
  if (to_ >= 0) ::close(to_);
}

void LogRelay::pass(std::string_view line) const {
  if (lineLevel(line) < threshold_) return;
  if (to_ < 0) return base::logLine(line);
  std::string whole(line);
  whole += '\n';
  // One write per line, appended: lines of other writers never cut into it.
  (void)!::write(to_, whole.data(), whole.size());
}

}  // namespace host
