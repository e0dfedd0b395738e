// Pages are built in the system's ANSI code page and sent as UTF-8.
#pragma once
#include "text.h"

// The text's characters, read in the ANSI code page, encoded as UTF-8; no
// terminating zero byte.
Bytes ToUtf8(const Text& text);
