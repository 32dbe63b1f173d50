#include "host/progress.h"

#include "base/format.h"

namespace host {

std::string wholeSecondsText(std::chrono::nanoseconds elapsed) {
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (s < 60) return base::format("%ds", s < 0 ? 0 : s);
  if (s < 3600) return base::format("%dm%ds", s / 60, s % 60);
  return base::format("%dh%dm%ds", s / 3600, s / 60 % 60, s % 60);
}

ProgressTicker::ProgressTicker(Console& console, ProgressSettings settings)
    : console_(console), settings_(std::move(settings)) {
  thread_ = std::thread([this] { loop(); });
}

ProgressTicker::~ProgressTicker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

SteadyTime ProgressTicker::now() const {
  return settings_.now ? settings_.now() : std::chrono::steady_clock::now();
}

ProgressTicker::Scope ProgressTicker::track(const std::string& address, const std::string& verb) {
  const SteadyTime started = now();
  std::lock_guard lock(mu_);
  const uint64_t id = next_id_++;
  under_way_[id] = Under{base::format("%s: Still %s...", address, verb), started};
  return Scope(*this, id);
}

void ProgressTicker::finish(uint64_t id) {
  std::lock_guard lock(mu_);
  under_way_.erase(id);
}

void ProgressTicker::check() {
  if (settings_.interval <= std::chrono::nanoseconds::zero()) return;
  const SteadyTime at = now();
  // Printed under the lock, so that an operation's line never follows the
  // end of its scope (and with it the line that says it is complete).
  std::lock_guard lock(mu_);
  for (auto& [_, op] : under_way_) {
    const int64_t due = (at - op.started) / settings_.interval;
    // One line for the latest interval only: a stalled thread does not
    // catch up with a burst of lines.
    if (due <= op.reported) continue;
    op.reported = due;
    console_.out(
        base::format("%s [%s elapsed]", op.label, wholeSecondsText(due * settings_.interval)));
  }
}

void ProgressTicker::loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    wake_.wait_for(lock, settings_.poll, [&] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    check();
    lock.lock();
  }
}

}  // namespace host
