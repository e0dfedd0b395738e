// The one reading of a request's Content-Length.
#pragma once
#include <cstdint>

#include "text.h"

// Reads every "Content-Length" line of the header block (name in any letter
// case at a line start, after the request line). present tells whether there
// is one; *value is 0 without one. False when a value is not a plain decimal
// number (blanks around it allowed), does not fit 63 bits, or when two lines
// disagree, or when blanks stand between the name and its colon: such a
// request gets the 400 page.
bool ReadContentLength(const Text& headerBlock, int64_t* value, bool* present);
