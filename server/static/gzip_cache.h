// The compression cache: one gzip copy per version of a file in the folder
// "\WebCache\", found through an in-memory index from a file's local path to
// the version its copy was made for. Shared by every request thread.
#pragma once
#include <cstdint>
#include <functional>

#include "common/file_object.h"
#include "common/text.h"
#include "http/header_set.h"
#include "static/byte_hash_table.h"

// Files larger than this are always sent plain.
constexpr int64_t kGzipSizeLimit = 10481024;

enum class CacheAction { kSendCopy, kBuildCopy, kSendFile };

// indexed: the version that the index holds for the path (empty when none);
// version and size: the file's now; copyExists: whether the
// copy of the current name is on disk.
CacheAction DecideCacheAction(const Bytes& indexed, const Text& version, int64_t size, bool copyExists);

// The program directory's "\WebCache\" folder, with its final backslash.
Text GzipCacheFolder();

// The copy's name for one (path, version) pair: "cache_" and 128 bits of
// the SHA-256 of both, so that no two files share a copy.
Text CacheFileName(const Text& cacheFolder, const Text& localPath, const Text& version);

enum class CopyKind { kSendCopy, kSendFile, kFailed };

struct CopyChoice {
    CopyKind kind = CopyKind::kSendFile;
    Text copyPath;       // kSendCopy: the copy to open and send
    Text failureDetail;  // kFailed: the detail for the 500 page
};

// What the choice needs of the requested file: its last-write time and
// size, and its bytes, read only when a copy is built (false when they
// cannot be read whole).
struct PlainFile {
    DateTime lastWrite;      // whole seconds, as Last-Modified says it
    FILETIME exactWrite{};   // the last-write time in full
    int64_t size = 0;
    std::function<bool(Bytes&)> readAll;
};

// The version a copy is made for: Last-Modified, the size and the exact
// last-write time, so that a change within one second still gets a new copy.
Text CopyVersion(const PlainFile& file);

// The choice's view of an open file; its position is moved by a build.
PlainFile PlainFileOf(FileObject& file);

// Decides whether the compressed copy or the file itself is sent, building
// the copy when it is missing or stale. A copy is built under a temporary
// name and moved into place; the index learns of it only then. While one
// thread builds a copy, others that need the same copy wait for it. A failed
// build leaves neither the partial copy nor an index entry for the path.
CopyChoice ChooseCompressedCopy(ByteHashTable& index, const Text& cacheFolder, const Text& localPath,
                                const PlainFile& file, int level);

// Content-Encoding and Vary of the reply for the choice: a copy keeps
// "gzip" and varies by Accept-Encoding; the file itself claims no encoding.
void SetEncodingHeaders(HeaderSet& response, const CopyChoice& choice);
