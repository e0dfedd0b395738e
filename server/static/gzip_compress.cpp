/*
 * Compresses a whole buffer through one gzip_library context. It feeds the input in pieces of at
 * most kOutputPiece bytes and appends each call's output, then calls with a null piece until the
 * stream reports finished.
 */
#include "static/gzip_compress.h"

#include <algorithm>

#include "static/gzip_library.h"

Bytes GzipCompress(const Bytes& input, int level) {
    namespace gz = gzip_library;
    char output[gz::kOutputPiece] = {};
    void* context = nullptr;
    gz::Initialise();
    gz::CreateContext(&context, 3);
    Bytes result;
    size_t position = 0;
    int rc = 0;
    while (rc == 0) {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(input.size() - position, gz::kOutputPiece));
        uint32_t consumed = 0, produced = 0;
        rc = gz::Compress(context, piece ? input.data() + position : nullptr, piece, output, sizeof output, &consumed,
                          &produced, level);
        result.append(output, produced);
        position += consumed;
    }
    gz::DestroyContext(context);
    gz::Deinitialise();
    // Any end other than a finished stream gives empty bytes, including a context that could not
    // be created.
    return rc == 1 ? result : Bytes();
}
