/*
 * Keeps the run's state as ready-made JSON lines in maps, and makes each change durable through a
 * single writer thread. A change updates its map and queues a journal record under one hold of
 * mu_, so records reach the journal in the order the maps changed. The writer takes the whole
 * queue at once, appends it with the mutex released, then publishes the version reached to the
 * waiters. Folding first waits for that queue to drain, then writes the maps out as the new state
 * file and drops the journal.
 */
#include "host/state_store.h"

#include "base/format.h"
#include "host/state_file.h"

namespace host {

StateStore::StateStore(std::string path, State initial)
    : path_(std::move(path)),
      outputs_(outputsText(initial.outputs)),
      serial_(initial.serial),
      journal_(journalPath(path_)) {
  for (const auto& [address, r] : initial.resources)
    resources_.emplace(address, resourceLine(r));
  for (const auto& [address, p] : initial.pending)
    pending_.emplace(address, pendingLine(p));
  // Started last, since the loop uses the mutex, queue and journal at once. The initial lines are
  // not queued: the state file holds them already.
  writer_ = std::thread([this] { writerLoop(); });
}

StateStore::~StateStore() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The writer leaves only once the queue is empty or a write has failed, so the join waits for
  // queued records to be appended.
  writer_.join();
}

uint64_t StateStore::changed(std::string record) {
  queued_.push_back(std::move(record));
  ++version_;
  wake_.notify_one();
  return version_;
}

// Lines and records are encoded before the lock is taken; under it, changes
// only move strings into place.
uint64_t StateStore::putResource(ResourceState resource) {
  std::string address = resource.address.text();
  std::string line = resourceLine(resource);
  std::string record = putRecord(line);
  std::lock_guard lock(mu_);
  resources_.insert_or_assign(std::move(address), std::move(line));
  return changed(std::move(record));
}

uint64_t StateStore::removeResource(const std::string& address) {
  std::string record = removeRecord(address);
  std::lock_guard lock(mu_);
  resources_.erase(address);
  return changed(std::move(record));
}

uint64_t StateStore::addPending(PendingCreate pending) {
  std::string address = pending.address.text();
  std::string line = pendingLine(pending);
  std::string record = pendingRecord(line);
  std::lock_guard lock(mu_);
  pending_.insert_or_assign(std::move(address), std::move(line));
  return changed(std::move(record));
}

void StateStore::setOutputs(const std::map<std::string, OutputValue>& outputs) {
  std::string text = outputsText(outputs);
  std::lock_guard lock(mu_);
  outputs_ = std::move(text);
  outputs_changed_ = true;
}

uint64_t StateStore::removePending(const std::string& address) {
  std::string record = settleRecord(address);
  std::lock_guard lock(mu_);
  pending_.erase(address);
  return changed(std::move(record));
}

uint64_t StateStore::settleCreate(const std::string& address,
                                  std::optional<ResourceState> resource) {
  // Must come before mu_ is taken: removePending locks it itself, and std::mutex is not recursive.
  if (!resource) return removePending(address);
  // One record: the object is never out of both lists, even for a moment.
  std::string line = resourceLine(*resource);
  std::string record = putRecord(line);
  std::lock_guard lock(mu_);
  pending_.erase(address);
  resources_.insert_or_assign(address, std::move(line));
  return changed(std::move(record));
}

base::Status StateStore::waitWritten(uint64_t version) {
  std::unique_lock lock(mu_);
  written_.wait(lock, [&] { return written_version_ >= version || failure_; });
  // Checked before the failure, so a version that reached the disk before a later write failed
  // still reports success.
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

base::Status StateStore::fold() {
  if (auto flushed = flush(); !flushed) return flushed;
  std::unique_lock lock(mu_);
  if (version_ == 0 && !outputs_changed_) return {};  // nothing changed
  std::vector<const std::string*> lines;
  lines.reserve(resources_.size());
  for (const auto& [_, line] : resources_)
    lines.push_back(&line);
  std::vector<std::string> pending;
  for (const auto& [_, line] : pending_)
    pending.push_back(line);
  // With serial 7 on file, the fold writes 8 while the journal still names 7, so a journal left by
  // a crash before its removal can be told as already folded.
  const int64_t serial = serial_ + 1;
  auto written = writeStateText(path_, stateText(serial, lines, pending, outputs_));
  if (!written) {
    failure_ = base::wrap("the state could not be written", written.error());
    return std::unexpected(*failure_);
  }
  // The journal writer is idle: every record is written and nothing new came.
  if (auto removed = journal_.remove(); !removed) return removed;
  serial_ = serial;
  return {};
}

void StateStore::writerLoop() {
  std::unique_lock lock(mu_);
  std::vector<std::string> batch;
  std::string text;
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || (!queued_.empty() && !failure_); });
    if (failure_ || queued_.empty()) {
      if (stopping_) return;
      continue;
    }
    // Read under the same lock as the swap, so it covers exactly the batch: if changes 5, 6 and 7
    // queue while 4 is being written, one append carries all three and releases their waiters
    // together.
    const uint64_t version = version_;
    const int64_t serial = serial_;
    batch.swap(queued_);
    lock.unlock();
    text.clear();
    for (const auto& record : batch)
      text += record;
    batch.clear();
    auto written = journal_.append(serial, text);
    lock.lock();
    if (written) {
      written_version_ = version;
    } else {
      failure_ = base::wrap("the state could not be written", written.error());
    }
    written_.notify_all();
  }
}

}  // namespace host
