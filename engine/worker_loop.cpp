// The worker threads: completions of accepts, receives and sends, and the
// engine's own commands.

#include "engine/tcp_server.h"

#include <mmsystem.h>

#include <deque>

namespace {

struct CompletionAtOnce {
  BufferItem* item;
  ULONG_PTR key;
  DWORD bytes;
};

// A worker thread's receives and sends that finished as they were started,
// in that order. Served in turn: the thread handles at most one of them
// between two looks at the port, and when the port holds completions of
// others, those waiting here go to the port behind them. A client that always
// has its next request ready cannot keep a thread to itself.
struct CompletionsAtOnce {
  std::deque<CompletionAtOnce> waiting;
  bool mayHandleOne = false;
};

// The worker thread's own; none on other threads.
thread_local CompletionsAtOnce* t_completionsAtOnce = nullptr;

// Posting fails only when the system is out of memory; the completion must
// not be lost, or the connection would never end.
void PostCompletion(HANDLE port, const CompletionAtOnce& completion) {
  while (!PostQueuedCompletionStatus(port, completion.bytes, completion.key, &completion.item->overlapped)) Sleep(1);
}

// False when the wait ended without a packet (a look at an empty port, or a
// failure of the wait itself).
bool TakeFromPort(HANDLE port, DWORD wait, PortPacket& packet) {
  packet.ok = GetQueuedCompletionStatus(port, &packet.bytes, &packet.key, &packet.overlapped, wait);
  packet.error = packet.ok ? 0 : GetLastError();
  return packet.ok || packet.overlapped;
}

}  // namespace

DWORD WINAPI CTcpServer::WorkerThread(LPVOID server) {
  static_cast<CTcpServer*>(server)->RunWorkerLoop();
  return 0;
}

void CTcpServer::RunWorkerLoop() {
  CompletionsAtOnce atOnce;
  t_completionsAtOnce = &atOnce;
  for (;;) {
    if (!atOnce.waiting.empty() && atOnce.mayHandleOne) {
      atOnce.mayHandleOne = false;
      CompletionAtOnce first = atOnce.waiting.front();
      atOnce.waiting.pop_front();
      HandleCompletion(first.item, first.key, first.bytes, 0);
      continue;
    }
    PortPacket packet;
    bool taken = TakeFromPort(completionPort_, atOnce.waiting.empty() ? INFINITE : 0, packet);
    // An empty port: nobody waits behind the thread's own completions.
    atOnce.mayHandleOne = true;
    if (!taken) continue;
    for (const CompletionAtOnce& completion : atOnce.waiting) PostCompletion(completionPort_, completion);
    atOnce.waiting.clear();
    if (!HandlePortPacket(packet)) break;
  }
  t_completionsAtOnce = nullptr;
  OnWorkerExit(GetCurrentThreadId());
}

bool CTcpServer::HandlePortPacket(const PortPacket& packet) {
  if (packet.overlapped) {
    BufferItem* item = CONTAINING_RECORD(packet.overlapped, BufferItem, overlapped);
    DWORD error = packet.error;
    if (!packet.ok && IsRunning()) {
      SOCKET socket = item->type == ItemAccept ? static_cast<SOCKET>(packet.key) : item->socket;
      DWORD transferred = 0, flags = 0;
      if (!WSAGetOverlappedResult(socket, packet.overlapped, &transferred, FALSE, &flags)) error = WSAGetLastError();
    }
    HandleCompletion(item, packet.key, packet.bytes, error);
    return true;
  }
  int32_t command = static_cast<int32_t>(packet.bytes);
  if (command == CommandFlush) {
    FlushConnection(static_cast<ConnectionId>(packet.key));
  } else if (command == CommandForceClose) {
    ReleaseConnectionById(static_cast<ConnectionId>(packet.key), NoticeClosed, CloseOpClose, 0);
  } else if (command == CommandAccept) {
    PostAccept();
  } else if (command == CommandExit && packet.key == 0) {
    return false;
  }
  return true;
}

void CTcpServer::CompleteAtOnce(SocketObject* object, BufferItem* item, DWORD bytes) {
  CompletionAtOnce completion = {item, reinterpret_cast<ULONG_PTR>(object), bytes};
  if (t_completionsAtOnce) {
    t_completionsAtOnce->waiting.push_back(completion);
    return;
  }
  PostCompletion(completionPort_, completion);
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
