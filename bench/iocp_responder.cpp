// Baseline for the engine benchmark: a bare I/O completion port server that
// answers every request with the same fixed reply, with no pools or locks.
// With BODY_BYTES, the reply carries a body of that many bytes, handed to
// the socket in one send.
//   iocp_responder PORT [BODY_BYTES]
#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixed_reply.h"

namespace {

enum Kind { KindAccept, KindReceive, KindSend };

struct Operation {
  OVERLAPPED overlapped;
  Kind kind;
  SOCKET socket;
  char buffer[4096];
  std::string tail;
};

HANDLE g_port;
std::string g_reply;
SOCKET g_listen;
LPFN_ACCEPTEX g_acceptEx;

void PostAccept(Operation* operation) {
  ZeroMemory(&operation->overlapped, sizeof(operation->overlapped));
  operation->kind = KindAccept;
  operation->socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  DWORD received = 0;
  g_acceptEx(g_listen, operation->socket, operation->buffer, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16,
             &received, &operation->overlapped);
}

// Byte counts come from the completions only: an operation that finishes at
// once is also queued to the port, where another thread may free it while
// the call that started it still runs, so the calls get no count to write.
void PostReceive(Operation* operation) {
  ZeroMemory(&operation->overlapped, sizeof(operation->overlapped));
  operation->kind = KindReceive;
  WSABUF buffer = {sizeof(operation->buffer), operation->buffer};
  DWORD flags = 0;
  if (WSARecv(operation->socket, &buffer, 1, nullptr, &flags, &operation->overlapped, nullptr) != 0 &&
      WSAGetLastError() != WSA_IO_PENDING) {
    closesocket(operation->socket);
    delete operation;
  }
}

void SendReplies(SOCKET socket, int count) {
  for (int i = 0; i < count; ++i) {
    Operation* send = new Operation();
    send->kind = KindSend;
    send->socket = socket;
    WSABUF buffer = {static_cast<ULONG>(g_reply.size()), &g_reply[0]};
    if (WSASend(socket, &buffer, 1, nullptr, 0, &send->overlapped, nullptr) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
      delete send;
    }
  }
}

DWORD WINAPI Worker(LPVOID) {
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    BOOL ok = GetQueuedCompletionStatus(g_port, &bytes, &key, &overlapped, INFINITE);
    if (!overlapped) continue;
    Operation* operation = CONTAINING_RECORD(overlapped, Operation, overlapped);
    if (operation->kind == KindAccept) {
      Operation* connection = new Operation();
      connection->socket = operation->socket;
      PostAccept(operation);
      if (!ok) {
        closesocket(connection->socket);
        delete connection;
        continue;
      }
      setsockopt(connection->socket, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<char*>(&g_listen),
                 sizeof(g_listen));
      CreateIoCompletionPort(reinterpret_cast<HANDLE>(connection->socket), g_port, 1, 0);
      PostReceive(connection);
    } else if (operation->kind == KindReceive) {
      if (!ok || bytes == 0) {
        closesocket(operation->socket);
        delete operation;
        continue;
      }
      SendReplies(operation->socket, CountRequestEnds(operation->tail, operation->buffer, static_cast<int>(bytes)));
      PostReceive(operation);
    } else {
      delete operation;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  USHORT port = static_cast<USHORT>(argc > 1 ? atoi(argv[1]) : 8081);
  g_reply = argc > 2 ? FixedReplyWithBody(static_cast<size_t>(atoll(argv[2]))) : FixedReply();
  WSADATA data;
  WSAStartup(0x0202, &data);
  g_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  g_listen = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (bind(g_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(g_listen, SOMAXCONN)) {
    printf("start failed\n");
    return 1;
  }
  GUID guid = WSAID_ACCEPTEX;
  DWORD bytes = 0;
  WSAIoctl(g_listen, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof(guid), &g_acceptEx, sizeof(g_acceptEx), &bytes,
           nullptr, nullptr);
  CreateIoCompletionPort(reinterpret_cast<HANDLE>(g_listen), g_port, 0, 0);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  for (DWORD i = 0; i < info.dwNumberOfProcessors * 2 + 2; ++i) CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
  for (int i = 0; i < 300; ++i) PostAccept(new Operation());
  printf("listening on %u\n", port);
  fflush(stdout);
  Sleep(INFINITE);
}
