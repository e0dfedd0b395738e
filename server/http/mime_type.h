// File-name extensions and the content types that they stand for.
#pragma once
#include <vector>

#include "common/text.h"

// One line of "\Config\MimeTypes.ini": extension (without the dot) and type.
struct MimeTypeEntry {
    Text extension;
    Text contentType;
};

using MimeTable = std::vector<MimeTypeEntry>;

// The text after the last "." of the name; "html" when there is none.
Text FileExtension(const Text& name);
// The type of the first entry whose extension equals the lower-cased
// extension; "text/html" for "/", "application/octet-stream" when none does.
Text LookupMimeType(const MimeTable& table, const Text& extension);
