// Values that plug-ins read from site files, kept while each file stays as it
// was. The platform's profile reader opens the file on every call (several
// system round trips, under a lock of its own for the whole process); the
// file's time and size are read without opening it, so a changed file is
// read again at the next request.
#pragma once
#include "common/text.h"

// The value as ReadIniValue gives it with an empty default.
Text ReadSiteSetting(const Text& file, const Text& section, const Text& key);
