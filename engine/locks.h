// The engine's own locks: a spin lock, a recursive spin lock owned by a
// thread, and a reader/writer lock that lets writers in first.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

// Waits between failed tries of a spinning loop: at once for tries 0-3 of
// every 4096, a pause up to 31, a yield up to 4094, then a 1 ms sleep.
void Backoff(uint32_t tries);

class SpinLock {
 public:
  void Acquire();
  void Release();

 private:
  std::atomic<LONG> flag_{0};
};

class RecursiveSpinLock {
 public:
  void Acquire();
  void Release();

 private:
  std::atomic<DWORD> owner_{0};
  LONG count_ = 0;
};

class ReadWriteLock {
 public:
  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void AcquireShared();
  void AcquireExclusive();
  void Release();

 private:
  LONG waitingReaders_ = 0;
  LONG waitingWriters_ = 0;
  LONG active_ = 0;  // readers holding it, or -1 for a writer
  SpinLock flag_;
  HANDLE readerSemaphore_;
  HANDLE writerSemaphore_;
};
