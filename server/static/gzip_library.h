// The compression library: five operations over zlib that produce one gzip
// member per context, used in this order: initialise, create a context,
// compress (repeatedly), destroy the context, de-initialise.
#pragma once
#include <cstdint>

namespace gzip_library {

constexpr int kOutputPiece = 8192;

int Initialise();
// Creates a context in *context (which must start at 0); flags are ignored
// beyond asking for the gzip format.
int CreateContext(void** context, int flags);
// Consumes what it can of the input piece (null and 0 for "no more input")
// and produces at most outputCapacity bytes. Both counts are set on every
// call. Returns 0 while the stream is unfinished, 1 when it is finished, and
// -1 on failure. The level is clamped to zlib's 0..9.
int Compress(void* context, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity,
             uint32_t* consumed, uint32_t* produced, int level);
int DestroyContext(void* context);
int Deinitialise();

}  // namespace gzip_library
