// The temporary file that holds a large reply body: the system calls behind
// FCGI_BodyStore, so that the store itself is plain code.
#pragma once
#include <cstddef>

// An open temporary file, deleted when it is closed; null for none.
using TempFile = void*;

// A new, empty temporary file; null when none could be made.
TempFile OpenTempFile();
// Writes all the bytes at the file's current end; false when that failed.
bool WriteTempFile(TempFile file, const char* bytes, size_t n);
// Moves back to the first byte for reading; false when that failed.
bool RewindTempFile(TempFile file);
// Reads exactly n bytes from the current position; false when fewer came.
bool ReadTempFile(TempFile file, char* bytes, size_t n);
// Closes (and so deletes) the file.
void CloseTempFile(TempFile file);
