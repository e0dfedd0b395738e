// The one hash of byte arrays: behind entity tags, and the slot of a key in
// the byte hash table.
#pragma once
#include <cstdint>

#include "common/text.h"

uint32_t EtagHash(const Bytes& bytes);
