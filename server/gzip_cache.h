// The compression cache: one gzip copy per file and last-write time in the
// folder "\WebCache\", found through an in-memory index from a file's local
// path to the Last-Modified text its copy was made for. Shared by every
// request thread.
#pragma once
#include <cstdint>

#include "byte_hash_table.h"
#include "file_object.h"
#include "header_set.h"
#include "text.h"

// Files larger than this are always sent plain.
constexpr int64_t kGzipSizeLimit = 10481024;

enum class CacheAction { kSendCopy, kBuildCopy, kSendFile };

// indexed: the Last-Modified text that the index holds for the path (empty
// when none); lastModified and size: the file's now; copyExists: whether the
// copy of the current name is on disk.
CacheAction DecideCacheAction(const Bytes& indexed, const Text& lastModified, int64_t size, bool copyExists);

// The program directory's "\WebCache\" folder, with its final backslash.
Text GzipCacheFolder();

// The copy's name for one (path, Last-Modified) pair: "cache_" and 128 bits of
// the SHA-256 of both, so that no two files share a copy.
Text CacheFileName(const Text& cacheFolder, const Text& localPath, const Text& lastModified);

enum class CopyKind { kSendCopy, kSendFile, kFailed };

struct CopyChoice {
    CopyKind kind = CopyKind::kSendFile;
    Text copyPath;       // kSendCopy: the copy to open and send
    Text failureDetail;  // kFailed: the detail for the 500 page
};

// Decides whether the compressed copy or the file itself is sent, building
// the copy when it is missing or stale. The file is the requested file, open
// for reading; its position is moved. A copy is built under a temporary name
// and moved into place; the index learns of it only then. While one thread
// builds a copy, others that need the same copy wait for it. A failed build
// leaves neither the partial copy nor an index entry for the path.
CopyChoice ChooseCompressedCopy(ByteHashTable& index, const Text& cacheFolder, const Text& localPath,
                                FileObject& file, int level);

// Content-Encoding and Vary of the reply for the choice: a copy keeps
// "gzip" and varies by Accept-Encoding; the file itself claims no encoding.
void SetEncodingHeaders(HeaderSet& response, const CopyChoice& choice);
