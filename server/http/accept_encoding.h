// What a request's Accept-Encoding value allows.
#pragma once
#include "common/text.h"

// True when the value names the coding gzip (or its alias x-gzip, in any
// letter case) without a zero q-value. "identity", "*", "gzip;q=0" and words
// that merely contain "gzip" do not allow it.
bool AcceptsGzip(const Text& acceptEncoding);
