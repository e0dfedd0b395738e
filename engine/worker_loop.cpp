// The worker threads: completions of accepts, receives and sends, and the
// engine's own commands.

#include "engine/tcp_server.h"

#include <mmsystem.h>

#include <vector>

namespace {

struct CompletionAtOnce {
  BufferItem* item;
  ULONG_PTR key;
  DWORD bytes;
};

// The worker thread's completions that skipped the port; none on other
// threads.
thread_local std::vector<CompletionAtOnce>* t_completionsAtOnce = nullptr;

// Posting fails only when the system is out of memory; the completion must
// not be lost, or the connection would never end.
void PostCompletion(HANDLE port, const CompletionAtOnce& completion) {
  while (!PostQueuedCompletionStatus(port, completion.bytes, completion.key, &completion.item->overlapped)) Sleep(1);
}

}  // namespace

DWORD WINAPI CTcpServer::WorkerThread(LPVOID server) {
  static_cast<CTcpServer*>(server)->RunWorkerLoop();
  return 0;
}

void CTcpServer::RunWorkerLoop() {
  std::vector<CompletionAtOnce> completionsAtOnce;
  t_completionsAtOnce = &completionsAtOnce;
  for (;;) {
    HandleOneCompletionAtOnce();
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    BOOL ok = GetQueuedCompletionStatus(completionPort_, &bytes, &key, &overlapped, INFINITE);
    if (overlapped) {
      BufferItem* item = CONTAINING_RECORD(overlapped, BufferItem, overlapped);
      DWORD error = ok ? 0 : GetLastError();
      if (!ok && IsRunning()) {
        SOCKET socket = item->type == ItemAccept ? static_cast<SOCKET>(key) : item->socket;
        DWORD transferred = 0, flags = 0;
        if (!WSAGetOverlappedResult(socket, overlapped, &transferred, FALSE, &flags)) error = WSAGetLastError();
      }
      HandleCompletion(item, key, bytes, error);
      continue;
    }
    if (!ok) continue;
    int32_t command = static_cast<int32_t>(bytes);
    if (command == CommandFlush) {
      FlushConnection(static_cast<ConnectionId>(key));
    } else if (command == CommandForceClose) {
      ReleaseConnectionById(static_cast<ConnectionId>(key), NoticeClosed, CloseOpClose, 0);
    } else if (command == CommandAccept) {
      PostAccept();
    } else if (command == CommandExit && key == 0) {
      break;
    }
  }
  t_completionsAtOnce = nullptr;
  OnWorkerExit(GetCurrentThreadId());
}

void CTcpServer::CompleteAtOnce(SocketObject* object, BufferItem* item, DWORD bytes) {
  CompletionAtOnce completion = {item, reinterpret_cast<ULONG_PTR>(object), bytes};
  if (t_completionsAtOnce) {
    t_completionsAtOnce->push_back(completion);
    return;
  }
  PostCompletion(completionPort_, completion);
}

// Served in turn: after each completion taken from the port, the thread
// handles the first one that finished at once and posts the others, and
// those that one starts, to the port behind everybody else's. A client that
// always has its next request ready cannot keep a thread to itself.
void CTcpServer::HandleOneCompletionAtOnce() {
  std::vector<CompletionAtOnce>& completions = *t_completionsAtOnce;
  if (completions.empty()) return;
  CompletionAtOnce first = completions.front();
  completions.erase(completions.begin());
  HandleCompletion(first.item, first.key, first.bytes, 0);
  for (const CompletionAtOnce& completion : completions) PostCompletion(completionPort_, completion);
  completions.clear();
}

void CTcpServer::HandleCompletion(BufferItem* item, ULONG_PTR key, DWORD bytes, DWORD error) {
  if (item->type == ItemAccept) {
    if (error != 0) {
      closesocket(item->socket);
      bufferPool_.ReturnBufferItem(item);
      PostCommand(CommandAccept, 0);
      return;
    }
    item->length = static_cast<int32_t>(bytes);
    HandleAcceptCompletion(item);
    return;
  }
  SocketObject* object = reinterpret_cast<SocketObject*>(key);
  if (error != 0 || bytes == 0) {
    // The peer's close, or a failure. A socket that we closed ourselves
    // (IsClosedByUs) belongs to a released connection, which the release
    // leaves alone; one aborted while the connection is still ours ends it.
    if (error == 0) {
      ReleaseConnection(object, item->generation, NoticeClosed, CloseOpClose, 0);
    } else {
      ReleaseConnection(object, item->generation, NoticeError, static_cast<CloseOp>(item->type),
                        static_cast<int>(error));
    }
    bufferPool_.ReturnChain(item);
    FinishOperation(object);
    return;
  }
  // The items of a gathered send keep their own lengths.
  if (!item->next) item->length = static_cast<int32_t>(bytes);
  if (item->type == ItemSend) {
    HandleSendCompletion(object, item);
  } else {
    HandleReceiveCompletion(object, item);
  }
  FinishOperation(object);
}

void CTcpServer::FinishOperation(SocketObject* object) {
  object->operations.fetch_sub(1);
  operationsInFlight_.fetch_sub(1);
}

void CTcpServer::PostAccept() {
  AcquireSRWLockShared(&listenLock_);
  if (!IsRunning() || listenSocket_ == INVALID_SOCKET) {
    ReleaseSRWLockShared(&listenLock_);
    outstandingAccepts_.fetch_sub(1);
    return;
  }
  SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  BufferItem* item = socket != INVALID_SOCKET ? bufferPool_.GetBufferItem() : nullptr;
  bool posted = false;
  if (item) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    ZeroMemory(&item->overlapped, sizeof(item->overlapped));
    item->length = static_cast<int32_t>(itemBufferSize_);
    item->socket = socket;
    item->type = ItemAccept;
    DWORD received = 0;
    const DWORD addressLength = sizeof(sockaddr_in) + 16;
    posted = acceptEx_(listenSocket_, socket, item->data, 0, addressLength, addressLength, &received,
                       &item->overlapped) ||
             WSAGetLastError() == WSA_IO_PENDING;
  }
  ReleaseSRWLockShared(&listenLock_);
  if (posted) return;
  if (socket != INVALID_SOCKET) closesocket(socket);
  if (item) bufferPool_.ReturnBufferItem(item);
  outstandingAccepts_.fetch_sub(1);
}

void CTcpServer::HandleAcceptCompletion(BufferItem* item) {
  PostCommand(CommandAccept, 0);
  SOCKET socket = item->socket;
  if (!IsRunning()) {
    closesocket(socket);
    bufferPool_.ReturnBufferItem(item);
    return;
  }
  sockaddr* local = nullptr;
  sockaddr* remote = nullptr;
  int localLength = 0, remoteLength = 0;
  const DWORD addressLength = sizeof(sockaddr_in) + 16;
  getAcceptExSockaddrs_(item->data, 0, addressLength, addressLength, &local, &localLength, &remote, &remoteLength);

  ConnectionId id;
  SocketObject* object = nullptr;
  if (connectionTable_.AllocateId(&id)) {
    object = AcquireConnection(id, socket);
    if (!object) connectionTable_.SetSlot(id, ConnectionTable::SlotFree);
  }
  if (!object) {
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    bufferPool_.ReturnBufferItem(item);
    return;
  }
  if (remote && remoteLength >= static_cast<int>(sizeof(sockaddr_in))) {
    object->remoteAddress = *reinterpret_cast<sockaddr_in*>(remote);
  } else {
    ZeroMemory(&object->remoteAddress, sizeof(object->remoteAddress));
  }
  DWORD now = timeGetTime();
  object->timeStamp.store(now);
  object->lastReceiveTime.store(now);
  uint64_t generation = object->generation;

  // The event lock is held from the moment the connection is visible until
  // OnAccept has returned: no release can raise Close before Accept.
  object->eventLock.Acquire();
  connectionTable_.SetSlot(id, reinterpret_cast<uintptr_t>(object));
  setsockopt(socket, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listenSocket_),
             sizeof(listenSocket_));
  // The send list gathers small writes already; left to the stack, the short
  // last send of a reply would wait for the peer's delayed acknowledgement.
  const BOOL noDelay = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
  bool attached = CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), completionPort_,
                                         reinterpret_cast<ULONG_PTR>(object), 0) != nullptr;
  object->completesAtOnce = attached && skipPortOnSuccess_ &&
                            SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(socket),
                                                               FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
  Delivery outer = BeginDelivery(object, generation);
  bool accepted = attached && RaiseAccept(object) != ResultError;
  bool flush = EndDelivery(outer);
  // Flushed before the event lock goes: a forced close asked for in the
  // callback waits for that lock, so the callback's bytes go out first.
  if (accepted && flush) FlushObject(object, generation);
  if (!accepted) ReleaseConnection(object, generation, NoticeNone, CloseOpAccept, 0);
  object->eventLock.Release();
  if (!accepted) {
    bufferPool_.ReturnBufferItem(item);
    return;
  }
  PostReceive(object, item, generation);
}

void CTcpServer::PostReceive(SocketObject* object, BufferItem* item, uint64_t generation) {
  EnterCriticalSection(&object->lock);
  if (!object->valid.load() || object->generation != generation) {
    LeaveCriticalSection(&object->lock);
    bufferPool_.ReturnBufferItem(item);
    return;
  }
  ZeroMemory(&item->overlapped, sizeof(item->overlapped));
  item->length = static_cast<int32_t>(itemBufferSize_);
  item->socket = object->socket;
  item->type = ItemReceive;
  item->generation = generation;
  object->operations.fetch_add(1);
  operationsInFlight_.fetch_add(1);
  WSABUF buffer = {static_cast<ULONG>(item->length), reinterpret_cast<CHAR*>(item->data)};
  DWORD received = 0, flags = 0;
  int result = WSARecv(object->socket, &buffer, 1, &received, &flags, &item->overlapped, nullptr);
  DWORD error = result == 0 ? 0 : WSAGetLastError();
  if (result == 0 && object->completesAtOnce) CompleteAtOnce(object, item, received);
  LeaveCriticalSection(&object->lock);
  if (error == 0 || error == WSA_IO_PENDING) return;
  FinishOperation(object);
  bufferPool_.ReturnBufferItem(item);
  ReleaseConnection(object, generation, NoticeError, CloseOpReceive, static_cast<int>(error));
}

void CTcpServer::HandleReceiveCompletion(SocketObject* object, BufferItem* item) {
  uint64_t generation = item->generation;
  object->eventLock.Acquire();
  EnterCriticalSection(&object->lock);
  bool live = object->valid.load() && object->generation == generation;
  LeaveCriticalSection(&object->lock);
  ListenerResult result = ResultOk;
  if (live) {
    if (trackIdle_) object->lastReceiveTime.store(timeGetTime());
    Delivery outer = BeginDelivery(object, generation);
    result = RaiseReceive(object, item->data, item->length);
    if (EndDelivery(outer)) FlushObject(object, generation);
  }
  object->eventLock.Release();
  if (!live) {
    bufferPool_.ReturnBufferItem(item);
    return;
  }
  if (result == ResultOk || result == ResultIgnore) {
    PostReceive(object, item, generation);
    return;
  }
  bufferPool_.ReturnBufferItem(item);
  ReleaseConnection(object, generation, NoticeError, CloseOpReceive, ERROR_CANCELLED);
}
