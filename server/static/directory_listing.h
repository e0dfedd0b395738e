// The HTML index of a directory: a row to go up, one row per folder, then
// one row per file, each with an icon by its kind, its size and its
// last-write time.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "common/file_object.h"
#include "common/text.h"
#include "config/settings.h"
#include "connection/reply_channel.h"
#include "http/header_set.h"
#include "http/html_escape.h"

struct ListingEntry {
    Text name;
    bool directory = false;
    int64_t size = 0;
    DateTime lastWrite;  // UTC
};

// The icon's CSS class for a file name, by its extension (exact case).
Text FileTypeClass(const Text& name);
// "YYYY-MM-DD HH:MM:SS".
Text FormatDateTime(const DateTime& time);
// The platform's short form of a byte count ("1.50 KB" or its local wording).
Text FormatFileSize(int64_t size);
// The text's UTF-8 bytes with every byte other than letters, digits, "-",
// ".", "_", "~" and "/" written as %XX: a link target that the request path
// decoder turns back into the same text.
Text PercentEncodePath(const Text& text);

// The entries of a directory (its path ends with "\"): folders first, then
// files, each group in the order the file system gives. "." and ".." are
// left out. Sizes and times come from the enumeration itself, so a file that
// another program holds locked is listed like any other. A directory that
// cannot be read gives no entries.
std::vector<ListingEntry> ReadDirectoryEntries(const Text& directory);

// One table row; linkBase is the shown path ending with "/".
Text ListingRow(const ListingEntry& entry, const Text& linkBase);

// The whole page in the system's ANSI code page.
Text BuildListingPage(const Text& shownPath, const std::vector<ListingEntry>& entries);

// Answers the request with the listing of the directory (on disk, shown to
// the client as shownPath): sets status, type, encoding and length in the
// response, sends the header block and, unless the request is HEAD, the
// page in pieces of the Buffer setting. Returns true when the connection
// must be closed after the access-log line: the client did not ask for
// keep-alive (the reply then says "Connection: close").
bool ListDirectory(const Text& directory, const Text& shownPath, const HeaderSet& request, HeaderSet& response,
                   ReplyChannel& channel, const ServerSettings& settings);
