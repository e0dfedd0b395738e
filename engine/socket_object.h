// The record of one connection, reused across connections.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/buffer_pool.h"
#include "engine/engine_types.h"
#include "engine/locks.h"

struct SendList {
  int32_t count = 0;
  BufferItem* first = nullptr;
  BufferItem* last = nullptr;
  BufferPool* pool = nullptr;
};

struct SocketObject {
  ConnectionId connectionId;
  sockaddr_in remoteAddress;
  std::atomic<void*> connectionExtra;
  std::atomic<bool> valid;
  std::atomic<DWORD> timeStamp;  // accept time while live, then release time
  std::atomic<DWORD> lastReceiveTime;
  CRITICAL_SECTION lock;  // valid flag changes, send list, pending bytes, can-send
  bool canSend;
  std::atomic<int32_t> pendingBytes;
  std::atomic<LONG> outstandingSends;
  RecursiveSpinLock eventLock;  // OnAccept, OnReceive and OnClose of this connection
  SOCKET socket;
  // The port gets no packet for a receive or send that completes at once:
  // the thread that started it hands the completion on itself.
  bool completesAtOnce;
  SendList sendList;
  // Changes at every acquisition; operations carry it to tell connections apart.
  uint64_t generation;
  // Receives and sends posted with this object as their key and not yet
  // handled: the object is not freed while any is left.
  std::atomic<LONG> operations;
};

// Appends bytes to the send list, filling the last item first; returns how
// many were appended (fewer only when no item can be had).
int AppendToSendList(SendList& list, const BYTE* data, int length);
BufferItem* UnlinkFirstItem(SendList& list);
void ReturnSendList(SendList& list);
void FreeSendList(SendList& list);
