#include "host/state_store.h"

#include <vector>

#include "base/format.h"
#include "host/state_file.h"

namespace host {

StateStore::StateStore(std::string path, State initial)
    : path_(std::move(path)), serial_(initial.serial) {
  for (auto& [address, r] : initial.resources) {
    std::string line = resourceLine(r);
    resources_.emplace(address, Entry{std::move(r), std::move(line)});
  }
  for (auto& [address, p] : initial.pending) {
    std::string line = pendingLine(p);
    pending_.emplace(address, std::make_pair(std::move(p), std::move(line)));
  }
  writer_ = std::thread([this] { writerLoop(); });
}

StateStore::~StateStore() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

uint64_t StateStore::changed() {
  ++version_;
  wake_.notify_one();
  return version_;
}

uint64_t StateStore::putResource(ResourceState resource) {
  std::string line = resourceLine(resource);
  std::lock_guard lock(mu_);
  const std::string address = resource.address.text();
  resources_.insert_or_assign(address, Entry{std::move(resource), std::move(line)});
  return changed();
}

uint64_t StateStore::removeResource(const std::string& address) {
  std::lock_guard lock(mu_);
  resources_.erase(address);
  return changed();
}

uint64_t StateStore::addPending(PendingCreate pending) {
  std::string line = pendingLine(pending);
  std::lock_guard lock(mu_);
  const std::string address = pending.address.text();
  pending_.insert_or_assign(address, std::make_pair(std::move(pending), std::move(line)));
  return changed();
}

uint64_t StateStore::touch() {
  std::lock_guard lock(mu_);
  return changed();
}

uint64_t StateStore::removePending(const std::string& address) {
  std::lock_guard lock(mu_);
  pending_.erase(address);
  return changed();
}

uint64_t StateStore::settleCreate(const std::string& address,
                                  std::optional<ResourceState> resource) {
  std::string line = resource ? resourceLine(*resource) : std::string();
  std::lock_guard lock(mu_);
  pending_.erase(address);
  if (resource) resources_.insert_or_assign(address, Entry{std::move(*resource), std::move(line)});
  return changed();
}

base::Status StateStore::waitWritten(uint64_t version) {
  std::unique_lock lock(mu_);
  written_.wait(lock, [&] { return written_version_ >= version || failure_; });
  if (written_version_ >= version) return {};
  return std::unexpected(*failure_);
}

base::Status StateStore::flush() {
  uint64_t version;
  {
    std::lock_guard lock(mu_);
    version = version_;
  }
  return waitWritten(version);
}

std::optional<ResourceState> StateStore::resource(const std::string& address) const {
  std::lock_guard lock(mu_);
  auto it = resources_.find(address);
  if (it == resources_.end()) return std::nullopt;
  return it->second.resource;
}

State StateStore::snapshot() const {
  std::lock_guard lock(mu_);
  State state;
  state.serial = serial_;
  for (const auto& [address, entry] : resources_)
    state.resources.emplace(address, entry.resource);
  for (const auto& [address, p] : pending_)
    state.pending.emplace(address, p.first);
  return state;
}

void StateStore::writerLoop() {
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || (version_ > written_version_ && !failure_); });
    if (failure_ || version_ == written_version_) {
      if (stopping_) return;
      continue;
    }
    // The text is assembled under the lock from lines encoded when each
    // change was made; the slow part, the write and flush, runs without it.
    const uint64_t version = version_;
    const int64_t serial = serial_ + 1;
    std::vector<const std::string*> lines;
    lines.reserve(resources_.size());
    for (const auto& [_, entry] : resources_)
      lines.push_back(&entry.line);
    std::vector<std::string> pending;
    for (const auto& [_, p] : pending_)
      pending.push_back(p.second);
    std::string text = stateText(serial, lines, pending);
    lock.unlock();
    auto written = writeFileAtomically(path_, text);
    lock.lock();
    if (written) {
      serial_ = serial;
      written_version_ = version;
    } else {
      failure_ = base::wrap("the state could not be written", written.error());
    }
    written_.notify_all();
  }
}

}  // namespace host
