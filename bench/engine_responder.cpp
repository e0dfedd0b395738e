// Benchmark responder on the engine's flat functions: answers every request
// on a keep-alive connection with a fixed reply (or one with a body of
// BODY_BYTES).
//   engine_responder PORT [batched|serial|direct] [BODY_BYTES]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixed_reply.h"
#include "engine/flat_interface.h"

namespace {

// Set once in main before the server starts; every callback reaches the engine through it.
VE_ServerHandle g_server;
std::string g_reply;

// Gives each new connection its own heap string, the tail that CountRequestEnds carries between
// received pieces; OnClose frees it.
ListenerResult OnAccept(ConnectionId id, SOCKET) {
  VE_Server_SetConnectionExtra(g_server, id, new std::string());
  return ResultOk;
}

ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) {
  PVOID extra = nullptr;
  // A connection without its tail string gets ResultError and no reply.
  if (!VE_Server_GetConnectionExtra(g_server, id, &extra) || !extra) return ResultError;
  int requests = CountRequestEnds(*static_cast<std::string*>(extra), reinterpret_cast<const char*>(data), length);
  // One reply per completed header, so a piece holding three pipelined requests sends three
  // replies in order.
  for (int i = 0; i < requests; ++i) {
    VE_Server_Send(g_server, id, reinterpret_cast<const BYTE*>(g_reply.data()), static_cast<int>(g_reply.size()));
  }
  return ResultOk;
}

ListenerResult OnClose(ConnectionId id, CloseOp, int) {
  PVOID extra = nullptr;
  if (VE_Server_GetConnectionExtra(g_server, id, &extra)) {
    // The extra is cleared before the delete so that the connection never holds a freed pointer.
    VE_Server_SetConnectionExtra(g_server, id, nullptr);
    delete static_cast<std::string*>(extra);
  }
  return ResultOk;
}

}  // namespace

int main(int argc, char** argv) {
  USHORT port = static_cast<USHORT>(argc > 1 ? atoi(argv[1]) : 8080);
  VE_ListenerHandle listener = Create_VE_TcpServerListener();
  g_server = Create_VE_TcpServer(listener);
  VE_Set_FN_Server_OnAccept(listener, OnAccept);
  VE_Set_FN_Server_OnReceive(listener, OnReceive);
  VE_Set_FN_Server_OnClose(listener, OnClose);
  std::string mode = argc > 2 ? argv[2] : "batched";
  // A third argument switches to a reply with that many body bytes; atoll of a non-number gives 0,
  // an empty body.
  g_reply = argc > 3 ? FixedReplyWithBody(static_cast<size_t>(atoll(argv[3]))) : FixedReply();
  // Any mode text other than direct or serial selects Batched.
  VE_ServerOf(g_server)->SetSendMode(mode == "direct"   ? SendMode::Direct
                                     : mode == "serial" ? SendMode::Serial
                                                        : SendMode::Batched);
  if (!VE_Server_Start(g_server, "127.0.0.1", port)) {
    printf("start failed: %s\n", VE_Server_GetLastErrorDesc(g_server));
    return 1;
  }
  printf("listening on %u\n", port);
  fflush(stdout);
  // The main thread only keeps the process alive; requests are answered in the callbacks.
  Sleep(INFINITE);
}
