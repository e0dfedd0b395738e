// Reading one value of an INI file the way the platform's private-profile
// reader does it with a 128-character buffer.
#pragma once
#include "common/text.h"

constexpr int kIniValueMax = 127;

Text ReadIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue);
