// Socket objects: taking one for a new connection, ending a connection once,
// and resting released objects before they are reused or freed.

#include <algorithm>
#include <new>

#include "engine/tcp_server.h"

#include <mmsystem.h>

namespace {

// A lookup by id reads a slot without a lock and may still hold a released
// object for a moment: objects are freed only after this rest, even when the
// reuse delay is shorter.
constexpr DWORD kFreeRest = 1000;

}  // namespace

SocketObject* CTcpServer::AcquireConnection(ConnectionId id, SOCKET socket) {
  SocketObject* object = nullptr;
  void* idle;
  uint64_t ticket;
  if (objectRing_.TakeReserving(&idle, &ticket)) {
    SocketObject* candidate = static_cast<SocketObject*>(idle);
    if (timeGetTime() - candidate->timeStamp.load() >= reuseDelay_) {
      objectRing_.EndReservation(nullptr, ticket);
      object = candidate;
    } else {
      objectRing_.EndReservation(candidate, ticket);
    }
  }
  if (!object) {
    void* memory = HeapAlloc(objectHeap_, HEAP_ZERO_MEMORY, sizeof(SocketObject));
    if (!memory) return nullptr;
    object = new (memory) SocketObject();
    InitializeCriticalSectionAndSpinCount(&object->lock, 4096);
    object->sendList.pool = &bufferPool_;
    object->socket = INVALID_SOCKET;
  }
  EnterCriticalSection(&object->lock);
  object->connectionId = id;
  object->valid.store(true);
  object->canSend = true;
  object->pendingBytes.store(0);
  object->outstandingSends.store(0);
  object->connectionExtra.store(nullptr);
  object->socket = socket;
  object->completesAtOnce = false;
  object->generation = nextGeneration_.fetch_add(1);
  LeaveCriticalSection(&object->lock);
  return object;
}

void CTcpServer::ReleaseConnection(SocketObject* object, uint64_t generation, ReleaseNotice notice, CloseOp op,
                                   int error) {
  if (!object || !object->valid.load()) return;
  object->eventLock.Acquire();
  EnterCriticalSection(&object->lock);
  bool first = object->valid.load() && object->generation == generation;
  if (first) object->valid.store(false);
  LeaveCriticalSection(&object->lock);
  if (first && notice == NoticeClosed) RaiseClose(object, CloseOpClose, 0);
  if (first && notice == NoticeError) RaiseClose(object, op, error);
  object->eventLock.Release();
  if (!first) return;

  EnterCriticalSection(&object->lock);
  SOCKET socket = object->socket;
  object->socket = INVALID_SOCKET;
  ReturnSendList(object->sendList);
  object->pendingBytes.store(0);
  LeaveCriticalSection(&object->lock);
  if (socket != INVALID_SOCKET) {
    // Closing alone leaves a send that waits for a peer who stopped reading
    // pending, with its buffer items, for as long as the peer stays
    // connected: the connection's operations are cancelled first.
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    shutdown(socket, SD_SEND);
    closesocket(socket);
  }
  object->timeStamp.store(timeGetTime());
  connectionTable_.SetSlot(object->connectionId, ConnectionTable::SlotFree);
  if (objectRing_.Put(object)) return;
  // Without a node the object stays allocated until Stop frees the heap.
  graveyard_.Push(object);
  if (graveyard_.Count() > static_cast<LONG>(gcThreshold_)) SweepGraveyard(false);
}

void CTcpServer::ReleaseConnectionById(ConnectionId id, ReleaseNotice notice, CloseOp op, int error) {
  SocketObject* object = LockConnection(id);
  if (!object) return;
  uint64_t generation = object->generation;
  LeaveCriticalSection(&object->lock);
  ReleaseConnection(object, generation, notice, op, error);
}

void CTcpServer::SweepGraveyard(bool force) {
  DWORD now = timeGetTime();
  DWORD rest = std::max<DWORD>(reuseDelay_, kFreeRest);
  void* item;
  while (graveyard_.Pop(&item)) {
    SocketObject* object = static_cast<SocketObject*>(item);
    bool busy = now - object->timeStamp.load() < rest || object->operations.load() > 0;
    if (!force && busy) {
      graveyard_.Push(object);
      return;
    }
    FreeSocketObject(object);
  }
}

void CTcpServer::FreeSocketObject(SocketObject* object) {
  FreeSendList(object->sendList);
  DeleteCriticalSection(&object->lock);
  object->~SocketObject();
  HeapFree(objectHeap_, 0, object);
}

void CTcpServer::FreeIdleObjects() {
  void* item;
  while (objectRing_.Take(&item)) FreeSocketObject(static_cast<SocketObject*>(item));
  objectRing_.Resize(0);
}

SocketObject* CTcpServer::LockConnection(ConnectionId id) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object || !object->valid.load()) return nullptr;
  EnterCriticalSection(&object->lock);
  if (object->valid.load() && object->connectionId == id) return object;
  LeaveCriticalSection(&object->lock);
  return nullptr;
}
