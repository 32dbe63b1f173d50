/*
 * Stamps and formats each message on the calling thread, taking a lock just for the write, or has
 * the base class's printf return before any argument is copied.
 */
#include "apiclient/client_logger.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace apiclient {
namespace {

class StdoutLogger : public Logger {
 public:
  void Printf(std::string_view format, std::span<const base::FmtValue> args) override {
    std::string line = timestamp() + base::formatArgs(format, args);
    // The 20-character timestamp gives even an empty message a last character to test.
    if (line.back() != '\n') line.push_back('\n');
    // One write per line under the lock, so that lines of concurrent calls never interleave.
    std::lock_guard<std::mutex> lock(mu_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  static std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Runs before the lock is taken, hence the caller-owned buffer instead of localtime's shared
    // one.
    localtime_r(&now, &local);
    char text[32];
    size_t n = std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S ", &local);
    return std::string(text, n);
  }

  std::mutex mu_;
};

class DiscardLogger : public Logger {
 public:
  void Printf(std::string_view, std::span<const base::FmtValue>) override {}
  bool discards() const override { return true; }
};

}  // namespace

std::shared_ptr<Logger> newStdoutLogger() {
  return std::make_shared<StdoutLogger>();
}

std::shared_ptr<Logger> newDiscardLogger() {
  // Stateless, so one instance serves all callers; each stdout logger has its own mutex.
  static const std::shared_ptr<Logger> discard = std::make_shared<DiscardLogger>();
  return discard;
}

}  // namespace apiclient
