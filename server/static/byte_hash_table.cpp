#include "static/byte_hash_table.h"

#include "http/etag_hash.h"
#include "static/slim_lock_hold.h"

ByteHashTable::ByteHashTable(uint32_t capacity) : slots_(capacity) {}

void ByteHashTable::HashInit(uint32_t count) {
    ExclusiveHold guard(lock_);
    slots_.assign(count + 1, Slot());
}

uint32_t ByteHashTable::Capacity() const {
    SharedHold guard(lock_);
    return static_cast<uint32_t>(slots_.size());
}

// The probe value of the home slot: the hash read as signed, its magnitude
// taken as unsigned 32 bits. Slot index = probe mod capacity (0-based here).
uint32_t ByteHashTable::HomeProbe(const Bytes& key) const {
    int64_t h = static_cast<int32_t>(EtagHash(key));
    return static_cast<uint32_t>(h < 0 ? -h : h);
}

// Probing visits every slot at most once, so a table without a never-used slot
// still ends its search.
int64_t ByteHashTable::FindLive(const Bytes& key) const {
    if (key.empty() || slots_.empty()) return -1;
    uint32_t probe = HomeProbe(key);
    for (size_t n = 0; n < slots_.size(); ++n, ++probe) {
        const Slot& slot = slots_[probe % slots_.size()];
        if (slot.key.empty()) return -1;
        if (!slot.removed && slot.key == key) return probe % slots_.size();
    }
    return -1;
}

int64_t ByteHashTable::FindFree(const Bytes& key) const {
    uint32_t probe = HomeProbe(key);
    for (size_t n = 0; n < slots_.size(); ++n, ++probe)
        if (slots_[probe % slots_.size()].key.empty()) return probe % slots_.size();
    return -1;
}

// Drops removed entries; grows the table when live entries fill half of it.
void ByteHashTable::RebuildFromLive() {
    std::vector<Slot> live;
    for (Slot& slot : slots_)
        if (!slot.key.empty() && !slot.removed) live.push_back(std::move(slot));
    size_t capacity = slots_.size();
    while (live.size() * 2 > capacity) capacity *= 2;
    slots_.assign(capacity, Slot());
    for (Slot& slot : live) slots_[FindFree(slot.key)] = std::move(slot);
}

bool ByteHashTable::HashAdd(const Bytes& key, const Bytes& value) {
    if (key.empty()) return false;
    ExclusiveHold guard(lock_);
    if (slots_.empty()) slots_.resize(1);
    int64_t free = FindFree(key);
    if (free < 0) {
        RebuildFromLive();
        free = FindFree(key);
    }
    slots_[free] = Slot{key, value, false};
    return true;
}

Bytes ByteHashTable::HashGet(const Bytes& key) const {
    SharedHold guard(lock_);
    int64_t at = FindLive(key);
    return at < 0 ? Bytes() : slots_[at].value;
}

bool ByteHashTable::HashRemove(const Bytes& key) {
    ExclusiveHold guard(lock_);
    int64_t at = FindLive(key);
    if (at < 0) return false;
    slots_[at].removed = true;
    return true;
}

bool ByteHashTable::HashSet(const Bytes& key, const Bytes& value) {
    ExclusiveHold guard(lock_);
    int64_t at = FindLive(key);
    if (at < 0) return false;
    slots_[at].value = value;
    return true;
}

uint32_t ByteHashTable::SlotOf(const Bytes& key) const {
    SharedHold guard(lock_);
    return static_cast<uint32_t>(FindLive(key) + 1);
}
