/*
 * Holds a program's output in one realloc'd block that grows by doubling.
 */
#include "output_buffer.h"

#include <cstdlib>
#include <cstring>

OutputBuffer::~OutputBuffer() { std::free(data_); }

bool OutputBuffer::Append(const char* bytes, size_t count) {
    if (count == 0) return true;
    if (count > capacity_ - size_) {
        // Refusing totals above half the largest size_t keeps the doubling below from overflowing.
        // With 10000 bytes held and 20000 appended, 16384 grows to 32768.
        if (count > static_cast<size_t>(-1) / 2 - size_) return false;
        size_t wanted = size_ + count;
        size_t capacity = capacity_ ? capacity_ : 16384;
        while (capacity < wanted) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(data_, capacity));
        if (!grown) return false;
        data_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
}
