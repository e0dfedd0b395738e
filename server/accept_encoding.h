// Whether a client's Accept-Encoding value allows a gzip-compressed reply.
#pragma once
#include "text.h"

// True when gzip (or x-gzip) is listed, in any letter case, with a quality
// other than zero; or, when it is not listed, when "*" is listed with a
// quality other than zero. "identity" alone, an empty value and "gzip;q=0"
// give false.
bool AcceptsGzip(const Text& acceptEncoding);
