// Open-addressing hash table from byte-array keys to byte-array values, with
// linear probing and removal flags. A removed entry keeps its slot until the
// table runs out of never-used slots; then the table is rebuilt from its live
// entries. Safe for use by many threads at once.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/text.h"

class ByteHashTable {
public:
    explicit ByteHashTable(uint32_t capacity = 2048);

    bool HashAdd(const Bytes& key, const Bytes& value);
    Bytes HashGet(const Bytes& key) const;
    bool HashRemove(const Bytes& key);
    bool HashSet(const Bytes& key, const Bytes& value);
    void HashInit(uint32_t count = 2047);

    uint32_t Capacity() const;
    // 1-based slot of the key's live entry, 0 when there is none.
    uint32_t SlotOf(const Bytes& key) const;

private:
    struct Slot {
        Bytes key, value;
        bool removed = false;
    };

    uint32_t HomeProbe(const Bytes& key) const;
    int64_t FindLive(const Bytes& key) const;
    int64_t FindFree(const Bytes& key) const;
    void RebuildFromLive();

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Slot> slots_;
};
