#include "engine/free_ring.h"

#include <windows.h>

#include <cstdlib>
#include <new>

#include "engine/locks.h"

// A cell at position p (index p modulo the capacity) is free for the putter
// of lap p when its sequence is p, and holds that putter's item for the taker
// of position p when its sequence is p + 1. A take gives the cell to the
// putter of the next lap (sequence p + capacity); a reserving take leaves the
// sequence at p + 1, so that putter finds the ring full until the
// reservation ends. The sequences need at least two cells; a ring of
// capacity 1 gets two and is bounded by its counters.

FreeRing::~FreeRing() { std::free(cells_); }

void FreeRing::Resize(uint32_t capacity) {
  std::free(cells_);
  cells_ = nullptr;
  capacity_ = 0;
  cellCount_ = 0;
  putCount_.store(0);
  takeCount_.store(0);
  if (capacity == 0) return;
  uint32_t cellCount = capacity < 2 ? 2 : capacity;
  cells_ = static_cast<Cell*>(std::calloc(cellCount, sizeof(Cell)));
  if (!cells_) return;
  for (uint32_t i = 0; i < cellCount; ++i) {
    new (&cells_[i].sequence) std::atomic<uint64_t>(i);
    cells_[i].item = nullptr;
  }
  capacity_ = capacity;
  cellCount_ = cellCount;
}

bool FreeRing::Put(void* item) {
  if (capacity_ == 0) return false;
  uint64_t position = putCount_.load(std::memory_order_relaxed);
  for (uint32_t tries = 0;; ++tries) {
    // The take counter only grows: a stale value can only make the ring look fuller.
    if (position - takeCount_.load(std::memory_order_acquire) >= capacity_) return false;
    Cell& cell = cells_[position % cellCount_];
    uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
    int64_t difference = static_cast<int64_t>(sequence - position);
    if (difference == 0) {
      if (putCount_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        cell.item = item;
        cell.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (difference < 0) {
      return false;  // full, or a reserved cell blocks this position
    } else {
      position = putCount_.load(std::memory_order_relaxed);
    }
    Backoff(tries);
  }
}

bool FreeRing::TakeCell(void** item, uint64_t* taken) {
  if (capacity_ == 0) return false;
  uint64_t position = takeCount_.load(std::memory_order_relaxed);
  for (uint32_t tries = 0;; ++tries) {
    Cell& cell = cells_[position % cellCount_];
    uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
    int64_t difference = static_cast<int64_t>(sequence - (position + 1));
    if (difference == 0) {
      if (takeCount_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        *item = cell.item;
        *taken = position;
        return true;
      }
    } else if (difference < 0) {
      // Empty, unless a putter has claimed this position and not yet written.
      if (putCount_.load(std::memory_order_acquire) <= position) return false;
      position = takeCount_.load(std::memory_order_relaxed);
    } else {
      position = takeCount_.load(std::memory_order_relaxed);
    }
    Backoff(tries);
  }
}

bool FreeRing::Take(void** item) {
  uint64_t position;
  if (!TakeCell(item, &position)) return false;
  cells_[position % cellCount_].sequence.store(position + cellCount_, std::memory_order_release);
  return true;
}

bool FreeRing::TakeReserving(void** item, uint64_t* ticket) { return TakeCell(item, ticket); }

void FreeRing::EndReservation(void* item, uint64_t ticket) {
  Cell& reserved = cells_[ticket % cellCount_];
  uint64_t nextLap = ticket + cellCount_;
  if (!item) {
    reserved.sequence.store(nextLap, std::memory_order_release);
    return;
  }
  for (uint32_t tries = 0;; ++tries) {
    if (Put(item)) {
      reserved.sequence.store(nextLap, std::memory_order_release);
      return;
    }
    // The ring is full up to the reserved cell: the item goes straight back
    // into it as the put of the next lap.
    uint64_t position = nextLap;
    if (putCount_.compare_exchange_strong(position, nextLap + 1, std::memory_order_relaxed)) {
      reserved.item = item;
      reserved.sequence.store(nextLap + 1, std::memory_order_release);
      return;
    }
    Backoff(tries);
  }
}
