/*
 * Maps a file name to its extension, and an extension to a content type through the configured
 * table.
 */
#include "http/mime_type.h"

Text FileExtension(const Text& name) {
    int dot = FindTextReverse(name, ".", 0, false, true);
    if (dot == -1) return "html";
    return name.substr(static_cast<size_t>(dot));
}

Text LookupMimeType(const MimeTable& table, const Text& extension) {
    Text wanted = ToLowerText(extension);
    if (wanted == "/") return "text/html";
    for (const MimeTypeEntry& entry : table)
        if (entry.extension == wanted) return entry.contentType;
    return "application/octet-stream";
}
