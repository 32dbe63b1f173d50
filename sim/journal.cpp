/*
 * Keeps a bounded in-memory log of requests, masking secret header values on the way in, and
 * renders it as JSON. One mutex guards the entries and the counter, so request threads may add
 * while another thread reads or clears.
 */
#include "sim/journal.h"

#include <strings.h>

#include <nlohmann/json.hpp>

namespace sim {

bool isSecretHeader(std::string_view name) {
  auto is = [&](std::string_view other) {
    // The length is compared first because a string_view need not end in a null byte; case is
    // ignored, as in HTTP.
    return name.size() == other.size() &&
           ::strncasecmp(name.data(), other.data(), name.size()) == 0;
  };
  return is(kTokenHeader) || is("Authorization") || is("Proxy-Authorization") || is("Cookie");
}

void Journal::add(JournalEntry entry) {
  if (limit_ == 0) return;
  for (auto& [name, value] : entry.headers) {
    if (isSecretHeader(name)) value = std::string(kMaskedValue);
  }
  entry.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - began_)
                    .count();
  std::lock_guard<std::mutex> lock(mu_);
  // Numbered under the lock, so seq follows the queue's order; clear() does not restart it.
  entry.seq = next_seq_++;
  entries_.push_back(std::move(entry));
  while (entries_.size() > limit_)
    entries_.pop_front();
}

std::string Journal::toJson() const {
  nlohmann::json out = nlohmann::json::array();
  std::lock_guard<std::mutex> lock(mu_);
  for (const JournalEntry& e : entries_) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : e.headers)
      headers[name] = value;
    nlohmann::json item = {
        {"seq", e.seq},   {"method", e.method}, {"path", e.target}, {"headers", std::move(headers)},
        {"body", e.body}, {"status", e.status}, {"at_ms", e.at_ms}};
    if (e.answer_dropped) item["answer_dropped"] = true;
    out.push_back(std::move(item));
  }
  // Bodies may hold invalid UTF-8, on which a strict dump would throw; here such bytes become
  // U+FFFD.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Journal::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

}  // namespace sim
