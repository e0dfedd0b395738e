/*
 * Implements the compression library's calls on one zlib deflate stream per heap-allocated
 * context. The stream is started on the first Compress call with that call's level. A failure
 * marks the context, so every later call on it fails. Initialise and Deinitialise do nothing.
 */
#include "static/gzip_library.h"

#include <zlib.h>

#include <new>

namespace gzip_library {

namespace {

struct Context {
    z_stream stream{};
    bool started = false;
    bool failed = false;
};

// Adding 16 to the 15-bit window makes zlib write a gzip header and trailer instead of the zlib
// wrapper.
constexpr int kGzipWindowBits = 15 + 16;

int ClampLevel(int level) { return level < 0 ? 0 : level > 9 ? 9 : level; }

bool Start(Context& c, int level) {
    c.started = true;
    c.failed = deflateInit2(&c.stream, ClampLevel(level), Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK;
    return !c.failed;
}

}  // namespace

int Initialise() { return 0; }
int Deinitialise() { return 0; }

int CreateContext(void** context, int) {
    *context = new (std::nothrow) Context();
    return *context ? 0 : -1;
}

int Compress(void* context, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity,
             uint32_t* consumed, uint32_t* produced, int level) {
    *consumed = 0;
    *produced = 0;
    Context* c = static_cast<Context*>(context);
    if (c == nullptr || c->failed || (!c->started && !Start(*c, level))) return -1;
    // A null or empty piece switches to Z_FINISH. When the output fills first, deflate returns
    // Z_OK, so the caller repeats the finishing call until Z_STREAM_END.
    bool finishing = input == nullptr || inputLength == 0;
    c->stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    c->stream.avail_in = finishing ? 0 : inputLength;
    c->stream.next_out = static_cast<Bytef*>(output);
    c->stream.avail_out = outputCapacity;
    int rc = deflate(&c->stream, finishing ? Z_FINISH : Z_NO_FLUSH);
    *consumed = (finishing ? 0 : inputLength) - c->stream.avail_in;
    *produced = outputCapacity - c->stream.avail_out;
    if (rc == Z_STREAM_END) return 1;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return 0;
    c->failed = true;
    return -1;
}

int DestroyContext(void* context) {
    Context* c = static_cast<Context*>(context);
    if (c == nullptr) return -1;
    if (c->started && !c->failed) deflateEnd(&c->stream);
    delete c;
    return 0;
}

}  // namespace gzip_library
