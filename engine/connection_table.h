// Connection ids and their slots: a lock-free rotating allocator over an
// array of pointer-sized cells, and the set of live ids.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/engine_types.h"
#include "engine/locks.h"

struct SocketObject;

class ConnectionTable {
 public:
  // Slot markers; any other value in a slot is a SocketObject pointer.
  static constexpr uintptr_t SlotFree = 0;
  static constexpr uintptr_t SlotReserved = 1;

  ConnectionTable() = default;
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  bool AllocateId(ConnectionId* id);
  // False for an id out of range or a value the slot already holds.
  bool SetSlot(ConnectionId id, uintptr_t value);
  SocketObject* FindConnection(ConnectionId id) const;
  std::vector<uint32_t> CopyLiveIndexes();
  // Read without the lock: the size of the live set after its last change.
  DWORD GetConnectionCount() const { return liveCount_.load(); }
  void Resize(uint32_t size);
  void Clear();
  uint32_t Size() const { return size_; }

 private:
  uint32_t size_ = 0;
  std::atomic<uintptr_t>* slots_ = nullptr;
  // Separate cache lines keep threads that bump one counter off the others.
  alignas(64) std::atomic<uint32_t> cursor_{0};
  alignas(64) std::atomic<LONG> used_{0};
  alignas(64) std::atomic<DWORD> liveCount_{0};
  ReadWriteLock lock_;
  // Indexes, not ids, of slots holding objects; guarded by lock_.
  std::unordered_set<uint32_t> live_;
};
