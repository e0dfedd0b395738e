// The program's C++ allocations come from a few heaps of its own, each thread
// keeping to one of them. A request allocates and frees many small blocks;
// on the runtime's one heap, the request threads queued on its lock and spun
// on each other's wake-ups.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {

constexpr unsigned kHeapCount = 16;

// Each block starts with the heap it came from, so that any thread can free
// it; the header keeps the block's 16-byte alignment.
struct alignas(16) BlockHeader {
    HANDLE heap;
};

std::atomic<HANDLE> g_heaps[kHeapCount];
std::atomic<unsigned> g_threadsSeen{0};
thread_local HANDLE t_heap = nullptr;

HANDLE HeapAt(unsigned index) {
    HANDLE heap = g_heaps[index].load(std::memory_order_acquire);
    if (heap) return heap;
    HANDLE created = HeapCreate(0, 0, 0);
    if (!created) return GetProcessHeap();
    HANDLE expected = nullptr;
    if (g_heaps[index].compare_exchange_strong(expected, created, std::memory_order_acq_rel)) return created;
    HeapDestroy(created);
    return expected;
}

// Threads take the heaps in turn as they first allocate.
HANDLE ThreadHeap() {
    if (!t_heap) t_heap = HeapAt(g_threadsSeen.fetch_add(1, std::memory_order_relaxed) % kHeapCount);
    return t_heap;
}

void* AllocateBlock(std::size_t size) noexcept {
    HANDLE heap = ThreadHeap();
    auto* header = static_cast<BlockHeader*>(HeapAlloc(heap, 0, sizeof(BlockHeader) + (size ? size : 1)));
    if (!header) return nullptr;
    header->heap = heap;
    return header + 1;
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = AllocateBlock(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void FreeBlock(void* block) noexcept {
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    HeapFree(header->heap, 0, header);
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size); }
void operator delete(void* block) noexcept { FreeBlock(block); }
void operator delete[](void* block) noexcept { FreeBlock(block); }
void operator delete(void* block, std::size_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { FreeBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
