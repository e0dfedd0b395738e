// Reading the header lines of a header block: the one reader that the
// request parser, the framing checks, the server variables and a plug-in's
// header block share.
#pragma once
#include <vector>

#include "common/text.h"

// The lines of a header block after its first line (the request line), in
// order. Lines end at CR LF; an empty line is a line of its own, an empty
// last piece is none. The blank line that ends the header lines is the first
// empty one.
std::vector<Text> HeaderLines(const Bytes& block);

// A header line split at every ": " (a two-byte character is never split; an
// empty last piece does not count): the first piece is the name, the second
// the value.
struct HeaderField {
    Text name;
    Text value;
    size_t pieces = 0;
};
HeaderField ReadHeaderField(const Text& line);

// The name of a header line as framing reads it: the bytes before the first
// ":", lower-cased; empty for a line without ":".
Text FramingName(const Text& line);

// True for a header name that is a token: one or more letters, digits and
// the marks !#$%&'*+-.^_`|~ (no blank, no separator, no control byte).
bool IsToken(const Text& name);
