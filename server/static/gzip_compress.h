// Whole-buffer gzip compression through the compression library.
#pragma once
#include "common/text.h"

// A complete gzip member of the input at the given level; empty when the
// library fails (callers then send the plain bytes or report the failure).
Bytes GzipCompress(const Bytes& input, int level);
