#include "sdk/protocol_pool.h"

#include <utility>

namespace sdk {
namespace {

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

class Workers {
 public:
  Workers(LineReader& reader, TextBudget& budget, size_t max_threads, const LineHandlers& handlers)
      : reader_(reader),
        budget_(budget),
        max_threads_(max_threads < 1 ? 1 : max_threads),
        handlers_(handlers) {}

  void run() {
    work();
    // Every thread was started by a worker holding a line, before it ended;
    // so once the list is empty after a join, no thread is left to start one.
    while (true) {
      std::thread t;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (threads_.empty()) return;
        t = std::move(threads_.back());
        threads_.pop_back();
      }
      t.join();
    }
  }

 private:
  // Takes the next line and its share of the budget while holding the
  // reading lock; false at the end of the input.
  bool take(std::string& line, size_t& share) {
    std::lock_guard<std::mutex> reading(read_mu_);
    while (!ended_) {
      size_t length = 0;
      const LineReader::Result r = reader_.next(line, length);
      if (r == LineReader::Result::kEnd) break;
      if (r == LineReader::Result::kTooLong) {
        handlers_.too_long(line, length);
        continue;
      }
      if (blank(line)) continue;
      share = line.size();
      budget_.acquire(share);
      return true;
    }
    ended_ = true;
    return false;
  }

  void work() {
    std::string line;
    size_t share = 0;
    while (take(line, share)) {
      busy(+1);
      handlers_.line(std::move(line));
      line = std::string();
      budget_.release(share);
      busy(-1);
    }
  }

  // Counts the workers serving a line; when all of them are, one more
  // starts, so that the next line is read while these are served.
  void busy(int change) {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ += change;
    if (change > 0 && busy_ == threads_.size() + 1 && threads_.size() + 1 < max_threads_) {
      threads_.emplace_back([this] { work(); });
    }
  }

  LineReader& reader_;
  TextBudget& budget_;
  const size_t max_threads_;
  const LineHandlers& handlers_;
  std::mutex read_mu_;  // one worker reads at a time
  bool ended_ = false;  // guarded by read_mu_
  std::mutex mu_;
  std::vector<std::thread> threads_;  // guarded by mu_: the workers besides the first
  size_t busy_ = 0;                   // guarded by mu_
};

}  // namespace

void serveLines(LineReader& reader, TextBudget& budget, size_t max_threads,
                const LineHandlers& handlers) {
  Workers(reader, budget, max_threads, handlers).run();
}

void TextBudget::acquire(size_t bytes) {
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
  held_ += bytes;
}

void TextBudget::release(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ -= bytes;
  }
  freed_.notify_all();
}

}  // namespace sdk
