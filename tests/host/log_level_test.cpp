/*
 * Checks two readers of log levels with different rules: logSetting takes the level a user asks
 * for and warns about a wrong word, while lineLevel takes the tag at the start of a log line and
 * falls back to info without complaint.
 */
#include "host/log_level.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(LogLevelTest, SettingsAndLineLevels) {
  const std::pair<const char*, LogLevel> settings[] = {
      {"", LogLevel::kOff},      {"trace", LogLevel::kTrace}, {"DEBUG", LogLevel::kDebug},
      {"Info", LogLevel::kInfo}, {"wArN", LogLevel::kWarn},   {"error", LogLevel::kError},
  };
  for (const auto& [text, level] : settings) {
    EXPECT_EQ(logSetting(text).level, level) << text;
    EXPECT_EQ(logSetting(text).warning, "") << text;
  }
  // Wrong words give the most detailed level plus a warning. "warning" and "err" are refused here
  // though their bracketed forms count as line tags, and spaces are not trimmed.
  for (const char* wrong : {"verbose", "warning", "err", "off", " debug"}) {
    EXPECT_EQ(logSetting(wrong).level, LogLevel::kTrace) << wrong;
    EXPECT_NE(logSetting(wrong).warning, "") << wrong;
  }
  const std::pair<const char*, LogLevel> lines[] = {
      {"[TRACE] x", LogLevel::kTrace},  {"[DEBUG] x", LogLevel::kDebug},
      {"[INFO] x", LogLevel::kInfo},    {"[WARN] x", LogLevel::kWarn},
      {"[WARNING] x", LogLevel::kWarn}, {"[ERR] x", LogLevel::kError},
      {"[ERROR] x", LogLevel::kError},  {"[FATAL] x", LogLevel::kError},
      {"no level", LogLevel::kInfo},    {"[odd] x", LogLevel::kInfo},
      {"[unclosed", LogLevel::kInfo},
  };
  for (const auto& [line, level] : lines)
    EXPECT_EQ(lineLevel(line), level) << line;
}

}  // namespace
}  // namespace host
