// Joining a document root and a request path into a file path.
#pragma once
#include "common/text.h"

// The root without its trailing separators, one "\" and the path without its
// leading separators; "\" and "/" count as separators. The root is read
// double-byte aware: the second byte of a GBK character is never taken for a
// separator.
Text JoinRootAndPath(const Text& root, const Text& path);
