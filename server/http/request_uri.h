// The request target: percent decoding, splitting into directory, file name
// and query, and the safety check of the decoded path.
#pragma once
#include "common/text.h"

struct RequestUriParts {
    Text directory;   // decoded, "\" separators, ending with "\"
    Text fileName;    // decoded text after the path's last "/"
    Text query;       // decoded text after the first "?", up to a further "?"
    Text rawQuery;    // text after the first "?" exactly as the client sent it
};

// Only the path before the target's first "?" is decoded; the query is split
// off first. False when the decoded path does not start with "/": the parts
// are then left as they were.
bool SplitRequestUri(const Text& uri, RequestUriParts& parts);

// Percent escapes of two hexadecimal digits (either case) become their byte;
// a decoded NUL adds nothing; a "%" without two hexadecimal digits stays as it
// is; "+" stays "+".
Text PercentDecode(const Text& text);
// The target's path (before its first "?"), percent-decoded and converted.
Text DecodeRequestPath(const Text& uri);

enum class PathVerdict {
    kSafe,        // every name is an ordinary file or folder name
    kForbidden,   // "\" or ":" in a name, a control byte, or a name of dots (with any trailing blanks)
    kAlias,       // a name ending in "." or a blank, which the file system would trim
};

// Checks a decoded path with "/" separators, name by name; a "." followed by
// "/" is the folder itself and passes (a "." at the end does not). Two-byte
// characters (a GBK lead byte and the byte after it) are one
// character, as in the text routines.
PathVerdict CheckRequestPath(const Text& decodedPath);
