// Disconnecting, the idle sweeps, and the per-connection queries.

#include <cstdio>
#include <cstring>

#include "engine/tcp_server.h"

#include <mmsystem.h>

namespace {

BOOL CopyAddressText(const sockaddr_in& address, LPSTR text, int* length, USHORT* port) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&address.sin_addr);
  char buffer[16];
  int size = std::snprintf(buffer, sizeof(buffer), "%hu.%hu.%hu.%hu", static_cast<unsigned short>(bytes[0]),
                           static_cast<unsigned short>(bytes[1]), static_cast<unsigned short>(bytes[2]),
                           static_cast<unsigned short>(bytes[3])) +
             1;
  if (*length < size) {
    *length = size;
    return FALSE;
  }
  std::memcpy(text, buffer, size);
  *length = size;
  *port = ntohs(address.sin_port);
  return TRUE;
}

// Asks the system for the socket's local end on every call; a getsockname failure returns FALSE
// with *length untouched.
BOOL CopySocketAddress(SOCKET socket, LPSTR text, int* length, USHORT* port) {
  sockaddr_in address = {};
  int size = sizeof(address);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return FALSE;
  return CopyAddressText(address, text, length, port);
}

}  // namespace

// An unknown id or a connection no longer valid gives FALSE. A forced close is posted to the
// completion port with the id as key, so a worker carries it out; otherwise DisconnectEx runs
// while the lock taken by LockConnection is held.
BOOL CTcpServer::Disconnect(ConnectionId id, BOOL force) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object || !object->valid.load()) return FALSE;
  if (force) return PostQueuedCompletionStatus(completionPort_, static_cast<DWORD>(CommandForceClose), id, nullptr);
  object = LockConnection(id);
  if (!object) return FALSE;
  BOOL done = disconnectEx_(object->socket, nullptr, 0, 0);
  LeaveCriticalSection(&object->lock);
  return done;
}

BOOL CTcpServer::DisconnectLong(DWORD milliseconds, BOOL force) {
  // Connection ids are table indexes plus one. Working from a copy lets connections come and go
  // while the sweep runs.
  std::vector<uint32_t> indexes = connectionTable_.CopyLiveIndexes();
  DWORD now = timeGetTime();
  for (uint32_t index : indexes) {
    SocketObject* object = connectionTable_.FindConnection(index + 1);
    if (object && object->valid.load() && now - object->timeStamp.load() >= milliseconds) {
      Disconnect(index + 1, force);
    }
  }
  return TRUE;
}

BOOL CTcpServer::DisconnectSilenceConnections(DWORD milliseconds, BOOL force) {
  // The cap keeps milliseconds positive as an int32, which the signed comparison below needs.
  if (!trackIdle_ || milliseconds > 0x3FFFFFFF) return FALSE;
  std::vector<uint32_t> indexes = connectionTable_.CopyLiveIndexes();
  DWORD now = timeGetTime();
  for (uint32_t index : indexes) {
    SocketObject* object = connectionTable_.FindConnection(index + 1);
    if (!object || !object->valid.load()) continue;
    // Read as signed, so a receive stamped after now was read gives a small negative gap: with now
    // 1000 and a stamp of 1005, quiet is -5 and the connection stays.
    int32_t quiet = static_cast<int32_t>(now - object->lastReceiveTime.load());
    if (quiet >= static_cast<int32_t>(milliseconds)) Disconnect(index + 1, force);
  }
  return TRUE;
}

DWORD CTcpServer::GetConnectionCount() { return connectionTable_.GetConnectionCount(); }

BOOL CTcpServer::ListIds(ConnectionId ids[], DWORD* count) {
  // A null array only asks for the count, and this branch always returns FALSE.
  if (!ids) {
    *count = connectionTable_.GetConnectionCount();
    return FALSE;
  }
  std::vector<uint32_t> indexes = connectionTable_.CopyLiveIndexes();
  DWORD size = static_cast<DWORD>(indexes.size());
  // When the array is too small nothing is written, but *count still becomes the size needed.
  bool fits = *count >= size;
  if (fits) {
    for (DWORD i = 0; i < size; ++i) ids[i] = indexes[i] + 1;
  }
  *count = size;
  return fits;
}

BOOL CTcpServer::ConnectedTime(ConnectionId id, DWORD* milliseconds) {
  SocketObject* object = LockConnection(id);
  if (!object) return FALSE;
  *milliseconds = timeGetTime() - object->timeStamp.load();
  LeaveCriticalSection(&object->lock);
  return TRUE;
}

BOOL CTcpServer::IdleTime(ConnectionId id, DWORD* milliseconds) {
  if (!trackIdle_) return FALSE;
  SocketObject* object = LockConnection(id);
  if (!object) return FALSE;
  *milliseconds = timeGetTime() - object->lastReceiveTime.load();
  LeaveCriticalSection(&object->lock);
  return TRUE;
}

// The user value stays reachable while OnClose runs, when the connection is
// no longer valid but its slot still holds it.
BOOL CTcpServer::SetConnectionExtra(ConnectionId id, PVOID value) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object) return FALSE;
  EnterCriticalSection(&object->lock);
  // The slot may be reused by another connection between the lookup and the lock, so ownership is
  // checked again under the lock.
  bool owned = object->connectionId == id && connectionTable_.FindConnection(id) == object;
  if (owned) object->connectionExtra.store(value);
  LeaveCriticalSection(&object->lock);
  return owned;
}

BOOL CTcpServer::GetConnectionExtra(ConnectionId id, PVOID* value) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object) return FALSE;
  EnterCriticalSection(&object->lock);
  bool owned = object->connectionId == id && connectionTable_.FindConnection(id) == object;
  if (owned) *value = object->connectionExtra.load();
  LeaveCriticalSection(&object->lock);
  return owned;
}

BOOL CTcpServer::GetListenAddress(LPSTR address, int* length, USHORT* port) {
  AcquireSRWLockShared(&listenLock_);
  // The shared lock pairs with Stop's exclusive one, so a stopping server answers FALSE instead of
  // an address of a closed socket.
  BOOL done = listenSocket_ != INVALID_SOCKET && CopyAddressText(listenAddress_, address, length, port);
  ReleaseSRWLockShared(&listenLock_);
  return done;
}

BOOL CTcpServer::GetLocalAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) {
  SocketObject* object = LockConnection(id);
  if (!object) return FALSE;
  BOOL done = CopySocketAddress(object->socket, address, length, port);
  LeaveCriticalSection(&object->lock);
  return done;
}

BOOL CTcpServer::GetRemoteAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object) return FALSE;
  EnterCriticalSection(&object->lock);
  bool owned = object->connectionId == id && connectionTable_.FindConnection(id) == object;
  // Only the stored address is copied under the lock; formatting happens after it is left.
  sockaddr_in remote = object->remoteAddress;
  LeaveCriticalSection(&object->lock);
  return owned && CopyAddressText(remote, address, length, port);
}

BOOL CTcpServer::SendFile(ConnectionId id, LPCSTR fileName, const SendBuffer* head, const SendBuffer* tail) {
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER size;
  BOOL result = FALSE;
  // Head, file and tail go out in one three-entry call; an absent head or tail stays zero-length,
  // and SendBuffers skips such entries.
  SendBuffer buffers[3] = {{0, nullptr}, {0, nullptr}, {0, nullptr}};
  if (head) buffers[0] = *head;
  if (tail) buffers[2] = *tail;
  // The code is saved before CloseHandle, which could overwrite it.
  if (!GetFileSizeEx(file, &size)) {
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return FALSE;
  }
  // The limit of 0x3FFFFF bytes, one under 4 MiB, applies to file, head and tail together.
  int64_t total = size.QuadPart + (head ? head->length : 0) + (tail ? tail->length : 0);
  DWORD error = 0;
  if (size.QuadPart == 0) {
    error = ERROR_FILE_INVALID;
  } else if (total > 0x3FFFFF) {
    error = ERROR_FILE_TOO_LARGE;
  } else {
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const BYTE* view = mapping ? static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) : nullptr;
    if (!view) {
      error = GetLastError();
    } else {
      buffers[1] = {static_cast<int>(size.QuadPart), view};
      result = SendBuffers(id, buffers, 3);
      error = result ? 0 : GetLastError();
      UnmapViewOfFile(view);
    }
    if (mapping) CloseHandle(mapping);
  }
  CloseHandle(file);
  // The saved error is set last so that UnmapViewOfFile and CloseHandle cannot replace it.
  if (!result) SetLastError(error);
  return result;
}
