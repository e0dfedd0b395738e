// A bounded lock-free FIFO of pointers that any number of threads put into
// and take from. Each cell carries a sequence number that tells which lap of
// the ring may use it next, so a slow thread can never leave a cell stuck.
// A reserving take keeps its cell blocked until the reservation ends, which
// guarantees room to put the item back.
#pragma once
#include <atomic>
#include <cstdint>

class FreeRing {
 public:
  FreeRing() = default;
  ~FreeRing();
  FreeRing(const FreeRing&) = delete;
  FreeRing& operator=(const FreeRing&) = delete;

  bool Put(void* item);
  bool Take(void** item);
  // Like Take, but the cell stays reserved; ticket names it for EndReservation.
  bool TakeReserving(void** item, uint64_t* ticket);
  // Puts the item (if any) back at the tail and frees the reserved cell.
  void EndReservation(void* item, uint64_t ticket);
  // Drops the cells (not the items in them) and makes capacity empty ones.
  void Resize(uint32_t capacity);
  uint32_t Capacity() const { return capacity_; }
  // Items in the ring, and takes since the last Resize; exact only while no
  // other thread puts or takes.
  uint32_t Count() const { return static_cast<uint32_t>(putCount_.load() - takeCount_.load()); }
  uint64_t Taken() const { return takeCount_.load(); }

 private:
  struct Cell {
    std::atomic<uint64_t> sequence;
    void* item;
  };
  bool TakeCell(void** item, uint64_t* position);

  Cell* cells_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t cellCount_ = 0;
  alignas(64) std::atomic<uint64_t> putCount_{0};
  alignas(64) std::atomic<uint64_t> takeCount_{0};
  char pad_[64 - sizeof(std::atomic<uint64_t>)];
};
