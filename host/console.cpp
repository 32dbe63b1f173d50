/*
 * Text from concurrent threads passes through one mutex to replaceable sinks, so calls do not
 * interleave. The same mutex guards the flag that moves out and write to the error sink; result
 * and ask use the output sink regardless.
 */
#include "host/console.h"

#include <cmath>
#include <iostream>

#include "base/format.h"

namespace host {

Console::Console()
    : Console([](std::string_view t) { std::cout << t << std::flush; },
              [](std::string_view t) { std::cerr << t << std::flush; },
              [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }) {}

Console::Console(Sink out, Sink err, Reader in)
    : out_(std::move(out)), err_(std::move(err)), in_(std::move(in)) {}

void Console::out(std::string_view text) {
  // Text and newline reach the sink in one call, built before locking to keep the lock short.
  std::string line(text);
  line += '\n';
  std::lock_guard lock(mu_);
  (progress_to_err_ ? err_ : out_)(line);
}

void Console::write(std::string_view text) {
  std::lock_guard lock(mu_);
  (progress_to_err_ ? err_ : out_)(text);
}

void Console::progressToErr() {
  std::lock_guard lock(mu_);
  progress_to_err_ = true;
}

void Console::result(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::lock_guard lock(mu_);
  out_(line);
}

void Console::err(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::lock_guard lock(mu_);
  err_(line);
}

// The lock is held until the reader returns, so other threads' output waits for the answer.
bool Console::ask(std::string_view question, std::string& answer) {
  std::lock_guard lock(mu_);
  out_(question);
  return in_(answer);
}

std::string elapsedText(double seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return base::format("%.1fs", seconds);
  // Rounding before splitting carries into minutes: 119.7 becomes 120 and gives 2m0s, not 1m60s.
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  if (whole < 3600) return base::format("%dm%ds", whole / 60, whole % 60);
  return base::format("%dh%dm%ds", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace host
