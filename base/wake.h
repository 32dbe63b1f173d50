// One thread waiting for a word to change and another waking it, straight on
// the kernel's futex. std::atomic's wait spins with sched_yield first, which
// on a busy machine gives the processor away for nothing while what it waits
// for (an answer over a pipe) is a tenth of a millisecond or more away.
#ifndef BASE_WAKE_H_
#define BASE_WAKE_H_

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace base {

// Returns once word no longer holds value (read with acquire order).
inline void waitWhile(std::atomic<uint32_t>& word, uint32_t value) {
  while (word.load(std::memory_order_acquire) == value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
              nullptr, 0);
  }
}

// Wakes one waiter of word; store the new value first. The word must stay
// valid memory until this returns, though its waiter may already be gone.
inline void wake(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace base

#endif  // BASE_WAKE_H_
