#include "static/gzip_cache.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "common/code_page.h"
#include "common/program.h"
#include "http/entity_tag.h"
#include "process/os_error_detail.h"
#include "static/gzip_compress.h"
#include "static/sha256.h"

namespace {

constexpr size_t kNameDigestBytes = 16;

// Guards the index's read-decide-update steps and the set of copies being
// built, so that one copy is built by one thread at a time.
std::mutex g_cacheLock;
std::condition_variable g_copyBuilt;
std::set<Text> g_copiesBeingBuilt;
std::atomic<uint32_t> g_temporaryNumber{0};

bool FileExists(const Text& path) {
    DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Text TemporaryName(const Text& copyPath) {
    return copyPath + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++g_temporaryNumber) +
           ".tmp";
}

Text FailureDetail(const char* message, DWORD code) { return Text(message) + "\r\n" + OsErrorDetail(code); }

// Compresses the whole file into a temporary file and moves it to the copy's
// name. On failure the temporary file is removed and the detail says why.
bool BuildCopy(const Text& copyPath, const PlainFile& file, int level, Text& failureDetail) {
    const Text temporary = TemporaryName(copyPath);
    FileObject cache;
    if (cache.Open(temporary, kOpenCreateEmpty, kShareRead) == INVALID_HANDLE_VALUE) {
        failureDetail = FailureDetail("无法打开 GZIP 缓存文件。", GetLastError());
        return false;
    }
    Bytes plain;
    bool built = file.readAll(plain);
    Bytes compressed;
    if (built) compressed = GzipCompress(plain, level);
    built = built && !compressed.empty() && cache.Write(compressed);
    DWORD code = GetLastError();
    cache.Close();
    if (built && !MoveFileExW(ToWide(temporary).c_str(), ToWide(copyPath).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        built = false;
        code = GetLastError();
    }
    if (!built) {
        DeleteFileW(ToWide(temporary).c_str());
        failureDetail = FailureDetail("无法写出 GZIP 缓存到文件。", code);
    }
    return built;
}

// Under the lock: the action for the file, waiting while another thread
// builds the same copy; a build is claimed for this thread.
CacheAction ClaimAction(std::unique_lock<std::mutex>& guard, ByteHashTable& index, const Text& localPath,
                        const Text& version, int64_t size, const Text& copyPath) {
    for (;;) {
        CacheAction action = DecideCacheAction(index.HashGet(localPath), version, size, FileExists(copyPath));
        if (action != CacheAction::kBuildCopy) return action;
        if (g_copiesBeingBuilt.insert(copyPath).second) return action;
        g_copyBuilt.wait(guard);
    }
}

// Under the lock: the index learns the copy (or forgets the path after a
// failed build) and waiting threads look again.
bool FinishBuild(ByteHashTable& index, const Text& localPath, const Text& version, const Text& copyPath,
                 bool built) {
    bool indexed = false;
    if (built) {
        indexed = index.HashSet(localPath, version) || index.HashAdd(localPath, version);
    } else {
        index.HashRemove(localPath);
    }
    g_copiesBeingBuilt.erase(copyPath);
    g_copyBuilt.notify_all();
    return indexed;
}

}  // namespace

CacheAction DecideCacheAction(const Bytes& indexed, const Text& version, int64_t size, bool copyExists) {
    if (indexed == version && copyExists) return CacheAction::kSendCopy;
    return size <= kGzipSizeLimit ? CacheAction::kBuildCopy : CacheAction::kSendFile;
}

Text GzipCacheFolder() { return ProgramDirectory() + "\\WebCache\\"; }

Text CacheFileName(const Text& cacheFolder, const Text& localPath, const Text& version) {
    Bytes digest = Sha256(localPath + Bytes(1, '\0') + version);
    return cacheFolder + "cache_" + HexText(digest.substr(0, kNameDigestBytes));
}

Text CopyVersion(const PlainFile& file) {
    return LastModifiedText(file.lastWrite) + " " + std::to_string(file.size) + " " +
           std::to_string(FileTimeTicks(file.exactWrite));
}

PlainFile PlainFileOf(FileObject& file) {
    PlainFile plain;
    plain.lastWrite = file.LastWriteTime();
    GetFileTime(file.Handle(), nullptr, nullptr, &plain.exactWrite);
    plain.size = file.GetSize();
    plain.readAll = [&file](Bytes& bytes) {
        file.Seek(kSeekBegin, 0);
        bytes = file.Read(file.GetSize());
        return static_cast<int64_t>(bytes.size()) == file.GetSize();
    };
    return plain;
}

CopyChoice ChooseCompressedCopy(ByteHashTable& index, const Text& cacheFolder, const Text& localPath,
                                const PlainFile& file, int level) {
    const Text version = CopyVersion(file);
    const int64_t size = file.size;
    CopyChoice choice;
    const Text copyPath = CacheFileName(cacheFolder, localPath, version);
    CacheAction action;
    {
        std::unique_lock<std::mutex> guard(g_cacheLock);
        action = ClaimAction(guard, index, localPath, version, size, copyPath);
    }
    if (action == CacheAction::kSendFile) return choice;
    if (action == CacheAction::kBuildCopy) {
        bool built = BuildCopy(copyPath, file, level, choice.failureDetail);
        bool indexed;
        {
            std::lock_guard<std::mutex> guard(g_cacheLock);
            indexed = FinishBuild(index, localPath, version, copyPath, built);
        }
        if (!built) {
            choice.kind = CopyKind::kFailed;
            return choice;
        }
        if (!indexed) return choice;  // the index has no room: the file goes out plain
    }
    choice.kind = CopyKind::kSendCopy;
    choice.copyPath = copyPath;
    return choice;
}

void SetEncodingHeaders(HeaderSet& response, const CopyChoice& choice) {
    if (choice.kind == CopyKind::kSendCopy) {
        response.vary = "Accept-Encoding";
    } else {
        response.contentEncoding.clear();
    }
}
