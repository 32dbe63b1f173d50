// The levels of GANTREL_LOG, and the level of a line of the plug-in's log
// (which starts with its level in brackets, "[WARN] ...").
#ifndef HOST_LOG_LEVEL_H_
#define HOST_LOG_LEVEL_H_

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace host {

// In rising order; kOff shows nothing.
enum class LogLevel { kTrace, kDebug, kInfo, kWarn, kError, kOff };

inline constexpr std::string_view kLogLevelNames = "trace, debug, info, warn, error";

// "trace", "debug", "info", "warn" or "error" in any case; an empty text is
// kOff; anything else is nullopt.
std::optional<LogLevel> parseLogLevel(std::string_view text);

// The level of GANTREL_LOG's value, and the warning about a value that is no
// level (empty when there is none). Such a value logs everything, as the
// operator asked for a log.
struct LogSetting {
  LogLevel level = LogLevel::kOff;
  std::string warning;
};
LogSetting logSetting(std::string_view value);

// The level a log line starts with ("[DEBUG]", "[WARN]", "[ERR]"); a line
// without one is kInfo.
LogLevel lineLevel(std::string_view line);

// Copies the lines read from one descriptor that are at or above a level to
// another (or, for -1, to our log), from a thread of its own, until the end
// of its input. Owns both descriptors.
class LogRelay {
 public:
  LogRelay(int from, int to, LogLevel threshold);
  ~LogRelay();  // waits for the end of the input
  LogRelay(const LogRelay&) = delete;
  LogRelay& operator=(const LogRelay&) = delete;

 private:
  void pass(std::string_view line) const;

  const int from_, to_;
  const LogLevel threshold_;
  std::thread thread_;
};

}  // namespace host

#endif  // HOST_LOG_LEVEL_H_
