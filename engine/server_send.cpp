// Sending in the three send modes, the send list's flushes and the send
// completions.
#include <algorithm>

#include "engine/tcp_server.h"

namespace {

bool IsFlushFailure(DWORD error) { return error != 0 && error != WSA_IO_PENDING && !IsClosedByUs(error); }

// A flush hands the socket up to this many items in one WSASend.
constexpr DWORD kItemsPerSend = 1024;
// Inside a callback of the connection, its sends are flushed when the
// callback returns, or once this many bytes are queued while the socket has
// no send of the connection in hand: a reply written in many small pieces
// leaves in few large sends.
constexpr int kGatherBytes = 4194304;

// Unlinks items from the front of the send list for one WSASend: the first
// carries the send, the others hang behind it on their next links, and the
// buffers describe them all in order.
BufferItem* UnlinkSendChain(SendList& list, WSABUF (&buffers)[kItemsPerSend], DWORD& count, int& bytes) {
  BufferItem* first = UnlinkFirstItem(list);
  count = 0;
  bytes = 0;
  for (BufferItem* item = first; item;) {
    buffers[count++] = {static_cast<ULONG>(item->length), reinterpret_cast<CHAR*>(item->data)};
    bytes += item->length;
    if (count == kItemsPerSend) break;
    BufferItem* next = UnlinkFirstItem(list);
    item->next = next;
    item = next;
  }
  return first;
}

}  // namespace

thread_local CTcpServer::Delivery CTcpServer::delivery_ = {nullptr, 0, false};

CTcpServer::Delivery CTcpServer::BeginDelivery(SocketObject* object, uint64_t generation) {
  Delivery outer = delivery_;
  delivery_ = {object, generation, false};
  return outer;
}

bool CTcpServer::EndDelivery(const Delivery& outer) {
  bool flush = delivery_.flushRequested;
  delivery_ = outer;
  return flush;
}

BOOL CTcpServer::Send(ConnectionId id, const BYTE* data, int length, int offset) {
  SendBuffer buffer = {length, data + offset};
  return SendBuffers(id, &buffer, 1);
}

BOOL CTcpServer::SendBuffers(ConnectionId id, const SendBuffer buffers[], int count) {
  SocketObject* object = connectionTable_.FindConnection(id);
  if (!object || !object->valid.load()) {
    SetLastError(ERROR_OBJECT_NOT_FOUND);
    return FALSE;
  }
  DWORD error = 0;
  DWORD flushError = 0;
  bool owned = false;
  uint64_t generation = 0;
  if (!buffers || count <= 0) error = ERROR_INVALID_PARAMETER;
  object = LockConnection(id);
  if (object) {
    owned = true;
    generation = object->generation;
    for (int i = 0; error == 0 && !IsFlushFailure(flushError) && i < count; ++i) {
      if (buffers[i].length <= 0) continue;
      error = sendMode_ == SendMode::Direct ? SendDirectLocked(object, buffers[i])
                                             : QueueBufferLocked(object, id, buffers[i], &flushError);
    }
    LeaveCriticalSection(&object->lock);
    if (IsFlushFailure(flushError)) {
      EndOnFlushError(object, generation, flushError);
      error = flushError;
    }
  } else if (error == 0) {
    error = ERROR_OBJECT_NOT_FOUND;
  }
  if (error == 0) return TRUE;
  // In Direct mode a failed send ends the connection.
  if (owned && sendMode_ == SendMode::Direct && !IsClosedByUs(error)) {
    ReleaseConnection(object, generation, NoticeError, CloseOpSend, static_cast<int>(error));
  }
  SetLastError(error);
  return FALSE;
}

// A send made inside the connection's own OnAccept, OnReceive or OnSend is
// flushed by this thread when the callback returns (or once kGatherBytes are
// queued and no send of the connection is outstanding): no round through the
// completion port, and no other worker needed.
DWORD CTcpServer::QueueBufferLocked(SocketObject* object, ConnectionId id, const SendBuffer& buffer,
                                    DWORD* flushError) {
  if (sendMode_ != SendMode::Batched && sendMode_ != SendMode::Serial) return ERROR_INVALID_INDEX;
  bool wasPending = object->pendingBytes.load() > 0;
  bool flushNow = !wasPending && (sendMode_ == SendMode::Batched || object->canSend);
  int appended = AppendToSendList(object->sendList, buffer.data, buffer.length);
  object->pendingBytes.fetch_add(appended);
  if (appended < buffer.length) return ERROR_NOT_ENOUGH_MEMORY;
  if (delivery_.object == object && delivery_.generation == object->generation) {
    delivery_.flushRequested = true;
    if (object->pendingBytes.load() >= std::max(kGatherBytes, static_cast<int>(itemBufferSize_)) &&
        object->outstandingSends.load() == 0) {
      DWORD error = FlushByModeLocked(object);
      *flushError = error == WSA_IO_PENDING ? 0 : error;
    }
    return 0;
  }
  if (flushNow && !PostQueuedCompletionStatus(completionPort_, static_cast<DWORD>(CommandFlush), id, nullptr)) {
    return GetLastError();
  }
  return 0;
}

DWORD CTcpServer::SendDirectLocked(SocketObject* object, const SendBuffer& buffer) {
  int offset = 0;
  while (offset < buffer.length) {
    BufferItem* item = bufferPool_.GetSendItem();
    if (!item) return ERROR_NOT_ENOUGH_MEMORY;
    int piece = std::min<int>(buffer.length - offset, static_cast<int>(item->capacity));
    CopyIntoItem(item->data, buffer.data + offset, piece);
    item->length = piece;
    item->type = ItemSend;
    item->socket = object->socket;
    item->generation = object->generation;
    ZeroMemory(&item->overlapped, sizeof(item->overlapped));
    object->operations.fetch_add(1);
    operationsInFlight_.fetch_add(1);
    WSABUF wsaBuffer = {static_cast<ULONG>(piece), reinterpret_cast<CHAR*>(item->data)};
    DWORD sent = 0;
    if (WSASend(object->socket, &wsaBuffer, 1, &sent, 0, &item->overlapped, nullptr) != 0) {
      DWORD error = WSAGetLastError();
      if (error != WSA_IO_PENDING) {
        FinishOperation(object);
        bufferPool_.ReturnBufferItem(item);
        return error;
      }
    } else if (object->completesAtOnce) {
      CompleteAtOnce(object, item, sent);
    }
    offset += piece;
  }
  return 0;
}

DWORD CTcpServer::FlushSendListLocked(SocketObject* object) {
  while (object->sendList.first) {
    object->outstandingSends.fetch_add(1);
    WSABUF buffers[kItemsPerSend];
    DWORD count = 0;
    int bytes = 0;
    BufferItem* item = UnlinkSendChain(object->sendList, buffers, count, bytes);
    object->pendingBytes.fetch_sub(bytes);
    item->type = ItemSend;
    item->socket = object->socket;
    item->generation = object->generation;
    ZeroMemory(&item->overlapped, sizeof(item->overlapped));
    object->operations.fetch_add(1);
    operationsInFlight_.fetch_add(1);
    DWORD sent = 0;
    if (WSASend(object->socket, buffers, count, &sent, 0, &item->overlapped, nullptr) == 0) {
      if (object->completesAtOnce) CompleteAtOnce(object, item, sent);
      continue;
    }
    DWORD error = WSAGetLastError();
    if (error == WSA_IO_PENDING) return WSA_IO_PENDING;
    object->outstandingSends.fetch_sub(1);
    FinishOperation(object);
    bufferPool_.ReturnChain(item);
    return error;
  }
  return 0;
}

DWORD CTcpServer::FlushByModeLocked(SocketObject* object) {
  if (object->pendingBytes.load() <= 0) return 0;
  if (sendMode_ == SendMode::Batched) return FlushSendListLocked(object);
  if (sendMode_ != SendMode::Serial || !object->canSend) return 0;
  object->canSend = false;
  DWORD error = FlushSendListLocked(object);
  if (error == 0) object->canSend = true;
  return error;
}

void CTcpServer::FlushConnection(ConnectionId id) {
  SocketObject* object = LockConnection(id);
  if (!object) return;
  uint64_t generation = object->generation;
  DWORD error = FlushByModeLocked(object);
  LeaveCriticalSection(&object->lock);
  EndOnFlushError(object, generation, error);
}

void CTcpServer::FlushObject(SocketObject* object, uint64_t generation) {
  EnterCriticalSection(&object->lock);
  DWORD error = 0;
  if (object->valid.load() && object->generation == generation) error = FlushByModeLocked(object);
  LeaveCriticalSection(&object->lock);
  EndOnFlushError(object, generation, error);
}

void CTcpServer::EndOnFlushError(SocketObject* object, uint64_t generation, DWORD error) {
  if (IsFlushFailure(error)) ReleaseConnection(object, generation, NoticeError, CloseOpSend, static_cast<int>(error));
}

void CTcpServer::HandleSendCompletion(SocketObject* object, BufferItem* item) {
  SendMode mode = sendMode_;
  uint64_t generation = item->generation;
  EnterCriticalSection(&object->lock);
  bool live = object->valid.load() && object->generation == generation;
  LONG outstanding = 0;
  if (live && mode != SendMode::Direct) {
    outstanding = object->outstandingSends.fetch_sub(1) - 1;
    if (mode == SendMode::Serial && outstanding == 0) object->canSend = true;
  }
  LeaveCriticalSection(&object->lock);
  // Sends made by the Send callbacks leave together when they return.
  Delivery outer = BeginDelivery(object, generation);
  for (BufferItem* sent = item; live && sent; sent = sent->next) RaiseSend(object, sent->data, sent->length);
  bool sentMore = EndDelivery(outer);
  bufferPool_.ReturnChain(item);
  if (!live || mode == SendMode::Direct || (outstanding != 0 && !sentMore)) return;
  FlushObject(object, generation);
}

BOOL CTcpServer::GetPendingDataLength(ConnectionId id, int* length) {
  SocketObject* object = LockConnection(id);
  if (!object) {
    SetLastError(ERROR_OBJECT_NOT_FOUND);
    return FALSE;
  }
  *length = object->pendingBytes.load();
  LeaveCriticalSection(&object->lock);
  return TRUE;
}
