// SHA-256 (FIPS 180-4) of a byte array.
#pragma once
#include "common/text.h"

// The 32-byte digest.
Bytes Sha256(const Bytes& bytes);
// Lower-case hexadecimal text of the bytes.
Text HexText(const Bytes& bytes);
