// Conversion of 8-bit texts to UTF-8 bytes, without a terminating zero, and back.
#pragma once
#include "common/text.h"

const unsigned kGbkCodePage = 936;

// A text in the system's ANSI code page, as UTF-8.
Bytes ToUtf8(const Text& text);
// A text in the given code page, as UTF-8 (the built-in texts are GBK,
// whatever the system's code page is).
Bytes CodePageToUtf8(const Text& text, unsigned codePage);
// UTF-8 bytes to the system's ANSI code page, by way of UTF-16. Invalid
// sequences and characters the code page lacks become replacement characters.
Text Utf8ToAnsi(const Bytes& bytes);
