/*
 * Both spin locks claim one word with a compare-exchange from zero and back off between failed
 * tries; the recursive one stores the owning thread id in that word. ReadWriteLock guards its
 * three counters with a SpinLock and parks waiters on semaphores, which Release signals only after
 * letting go of the spin lock.
 */
#include "engine/locks.h"

void Backoff(uint32_t tries) {
  // The cycle restarts every 4096 tries, so after the 1 ms sleep at try 4095 a waiter spins freely
  // again at try 4096.
  uint32_t k = tries % 4096;
  if (k < 4) return;
  if (k < 32) {
    YieldProcessor();
  } else if (k < 4095) {
    SwitchToThread();
  } else {
    Sleep(1);
  }
}

void SpinLock::Acquire() {
  for (uint32_t tries = 0;; ++tries) {
    LONG expected = 0;
    if (flag_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
    Backoff(tries);
  }
}

void SpinLock::Release() { flag_.store(0, std::memory_order_release); }

void RecursiveSpinLock::Acquire() {
  DWORD self = GetCurrentThreadId();
  // Only the owner can find its own id here, so count_ is touched only by the holding thread.
  if (owner_.load(std::memory_order_acquire) == self) {
    ++count_;
    return;
  }
  for (uint32_t tries = 0;; ++tries) {
    DWORD expected = 0;
    if (owner_.compare_exchange_weak(expected, self, std::memory_order_acquire)) break;
    Backoff(tries);
  }
  count_ = 1;
}

void RecursiveSpinLock::Release() {
  if (--count_ == 0) owner_.store(0, std::memory_order_release);
}

ReadWriteLock::ReadWriteLock()
    : readerSemaphore_(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)),
      writerSemaphore_(CreateSemaphoreW(nullptr, 0, 1, nullptr)) {}

ReadWriteLock::~ReadWriteLock() {
  if (readerSemaphore_) CloseHandle(readerSemaphore_);
  if (writerSemaphore_) CloseHandle(writerSemaphore_);
}

void ReadWriteLock::AcquireShared() {
  flag_.Acquire();
  // A waiting writer turns new readers away, which is what lets writers in first.
  if (waitingWriters_ > 0 || active_ < 0) {
    ++waitingReaders_;
    flag_.Release();
    // Release has already counted this reader into active_ before signalling, so nothing is left
    // to do after the wait.
    WaitForSingleObject(readerSemaphore_, INFINITE);
    return;
  }
  ++active_;
  flag_.Release();
}

void ReadWriteLock::AcquireExclusive() {
  flag_.Acquire();
  if (active_ != 0) {
    ++waitingWriters_;
    flag_.Release();
    WaitForSingleObject(writerSemaphore_, INFINITE);
    return;
  }
  active_ = -1;
  flag_.Release();
}

void ReadWriteLock::Release() {
  flag_.Acquire();
  if (active_ > 0) {
    --active_;
  } else {
    ++active_;
  }
  LONG readerSignals = 0;
  bool writerSignal = false;
  if (active_ == 0) {
    if (waitingWriters_ > 0) {
      --waitingWriters_;
      active_ = -1;
      writerSignal = true;
    } else if (waitingReaders_ > 0) {
      active_ = waitingReaders_;
      readerSignals = waitingReaders_;
      waitingReaders_ = 0;
    }
  }
  flag_.Release();
  if (writerSignal) ReleaseSemaphore(writerSemaphore_, 1, nullptr);
  if (readerSignals > 0) ReleaseSemaphore(readerSemaphore_, readerSignals, nullptr);
}
