// A growing block of bytes whose growth reports a failed allocation instead
// of throwing, so that a program's output of any size ends in an answer.
#pragma once
#include <cstddef>

class OutputBuffer {
public:
    OutputBuffer() = default;
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // False when the memory for the bytes could not be had; the bytes held stay.
    bool Append(const char* bytes, size_t count);
    const char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
