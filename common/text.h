// Text routines of the HTTP server. Texts are 8-bit strings in the system's
// ANSI code page; byte arrays use the same type. Positions are 1-based and a
// failed search gives -1.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Text = std::string;
using Bytes = std::string;

// A GBK lead byte (0x81 to 0xFE): it and the byte after it are one character.
// Searches, case folding, splitting and replacing all step over such a pair.
bool IsGbkLeadByte(unsigned char c);

int FindText(const Text& text, const Text& pattern, int start = 1, bool ignoreCase = false);
int FindTextReverse(const Text& text, const Text& pattern, int start, bool startGiven, bool ignoreCase);
Text ToUpperText(const Text& text);
Text ToLowerText(const Text& text);
std::vector<Text> SplitText(const Text& text, const Text& delimiter);
std::vector<Bytes> SplitBytes(const Bytes& bytes, const Bytes& separator);
Text ReplaceText(const Text& text, const Text& find, const Text& replacement);

// Like atoi: optional blanks, an optional sign, decimal digits up to the
// first other byte; no digits give 0. Out-of-range values saturate.
int32_t TextToInt(const Text& text);
int64_t TextToInt64(const Text& text);
// Strictly decimal digits (at least one) within the signed 64-bit range;
// -1 for anything else.
int64_t DecimalValue(const Text& digits);
bool IsTrueText(const Text& text);
// The text without the blanks and tabs at either end, or without the bytes
// of the given set.
Text TrimBlanks(const Text& text, const char* blanks = " \t");

// The lines of the header that a CGI or FastCGI program writes before its
// body: split at every LF, a CR before it belonging to the line end; the
// piece after the last LF is a line too, even when empty.
std::vector<Text> ProgramHeaderLines(const Bytes& header);
