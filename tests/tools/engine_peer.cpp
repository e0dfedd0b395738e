// A test peer on the engine's flat functions. Arguments choose the settings
// and behaviour; the client's lines choose what each connection does, and
// lines on standard input drive the server (stop, start, silence sweeps).
// Every event is printed as one line on standard output.
//
//   engine_peer [--address A] [--port P] [--workers N] [--accepts N]
//               [--max N] [--mode batched|serial|direct] [--reuse-delay MS]
//               [--refuse-accept] [--refuse-listen] [--slow-accept MS]
//
// Client lines: "SEND n" (n pattern bytes in one send), "SENDMANY n k"
// (n bytes in k sends), "PIECES n piece limit" (n bytes in pieces, handed
// over while fewer than limit bytes are handed and not yet reported sent;
// the Send reports hand over the rest), "CLOSE" (forced disconnect),
// "GRACEFUL" (graceful disconnect), "REFUSE" (OnReceive answers an error);
// anything else is echoed. Standard input: "stop", "start", "silence MS",
// "count", "quit".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/flat_interface.h"

namespace {

VE_ServerHandle g_server;
CRITICAL_SECTION g_outputLock;
std::string g_address = "127.0.0.1";
USHORT g_port = 0;
bool g_refuseAccept = false;
DWORD g_slowAccept = 0;

void Print(const char* format, ...) {
  EnterCriticalSection(&g_outputLock);
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  printf("\n");
  fflush(stdout);
  LeaveCriticalSection(&g_outputLock);
}

BYTE PatternByte(long long index) { return static_cast<BYTE>((index * 7 + 3) % 251); }

std::string Pattern(long long start, int length) {
  std::string bytes(length, '\0');
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<char>(PatternByte(start + i));
  return bytes;
}

bool SendPattern(ConnectionId id, long long total, long long sends) {
  long long chunk = (total + sends - 1) / sends;
  for (long long offset = 0; offset < total; offset += chunk) {
    int length = static_cast<int>(total - offset < chunk ? total - offset : chunk);
    std::string bytes = Pattern(offset, length);
    if (!VE_Server_Send(g_server, id, reinterpret_cast<const BYTE*>(bytes.data()), length)) return false;
  }
  return true;
}

// A large reply of a connection: sent in pieces while fewer than limit bytes
// are handed over and not yet reported sent; each Send report goes on with it.
struct Pieces {
  long long total = 0, offset = 0, handed = 0, sent = 0;
  int piece = 0, limit = 0;
};
CRITICAL_SECTION g_piecesLock;
std::map<ConnectionId, Pieces> g_pieces;

// Hands over pieces while there is room; prints the end of the reply.
void GoOnWithPieces(ConnectionId id) {
  EnterCriticalSection(&g_piecesLock);
  auto found = g_pieces.find(id);
  while (found != g_pieces.end()) {
    Pieces& p = found->second;
    if (p.offset == p.total) {
      Print("PIECES %lu done 0", id);
      g_pieces.erase(found);
      break;
    }
    if (p.handed - p.sent >= p.limit) break;
    int length = static_cast<int>(p.total - p.offset < p.piece ? p.total - p.offset : p.piece);
    std::string bytes = Pattern(p.offset, length);
    if (!VE_Server_Send(g_server, id, reinterpret_cast<const BYTE*>(bytes.data()), length)) {
      Print("PIECES %lu ended %lu", id, GetLastError());
      g_pieces.erase(found);
      break;
    }
    p.offset += length;
    p.handed += length;
  }
  LeaveCriticalSection(&g_piecesLock);
}

ListenerResult OnSend(ConnectionId id, const BYTE*, int length) {
  EnterCriticalSection(&g_piecesLock);
  auto found = g_pieces.find(id);
  if (found != g_pieces.end()) found->second.sent += length;
  LeaveCriticalSection(&g_piecesLock);
  GoOnWithPieces(id);
  return ResultOk;
}

ListenerResult OnAccept(ConnectionId id, SOCKET socket) {
  if (g_slowAccept) {
    Print("ACCEPTING %lu", id);
    Sleep(g_slowAccept);
  }
  if (g_refuseAccept) {
    Print("ACCEPT %lu refused", id);
    return ResultError;
  }
  VE_Server_SetConnectionExtra(g_server, id, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(id) * 1000 + 7));
  char address[16];
  int length = sizeof(address);
  USHORT port = 0;
  VE_Server_GetRemoteAddress(g_server, id, address, &length, &port);
  DWORD flags = 0;
  GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags);
  Print("ACCEPT %lu %s inherit=%d", id, address, (flags & HANDLE_FLAG_INHERIT) ? 1 : 0);
  return ResultOk;
}

ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) {
  std::string text(reinterpret_cast<const char*>(data), length);
  long long a = 0, b = 0, c = 0;
  if (sscanf(text.c_str(), "SENDMANY %lld %lld", &a, &b) == 2) {
    Print("SENDMANY %lu %s", id, SendPattern(id, a, b) ? "ok" : "failed");
  } else if (sscanf(text.c_str(), "SEND %lld", &a) == 1) {
    Print("SEND %lu %s", id, SendPattern(id, a, 1) ? "ok" : "failed");
  } else if (sscanf(text.c_str(), "PIECES %lld %lld %lld", &a, &b, &c) == 3) {
    Pieces pieces;
    pieces.total = a;
    pieces.piece = static_cast<int>(b);
    pieces.limit = static_cast<int>(c);
    EnterCriticalSection(&g_piecesLock);
    g_pieces[id] = pieces;
    LeaveCriticalSection(&g_piecesLock);
    Print("PIECES %lu started", id);
    GoOnWithPieces(id);
  } else if (text.rfind("CLOSE", 0) == 0) {
    Print("DISCONNECT %lu %d", id, VE_Server_Disconnect(g_server, id, TRUE));
  } else if (text.rfind("GRACEFUL", 0) == 0) {
    Print("DISCONNECT %lu %d", id, VE_Server_Disconnect(g_server, id, FALSE));
  } else if (text.rfind("REFUSE", 0) == 0) {
    return ResultError;
  } else {
    VE_Server_Send(g_server, id, data, length);
  }
  return ResultOk;
}

ListenerResult OnClose(ConnectionId id, CloseOp op, int error) {
  PVOID extra = nullptr;
  BOOL found = VE_Server_GetConnectionExtra(g_server, id, &extra);
  bool extraKept = found && extra == reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(id) * 1000 + 7);
  BYTE byte = 0;
  BOOL sent = VE_Server_Send(g_server, id, &byte, 1);
  DWORD sendError = GetLastError();
  Print("CLOSE %lu %d %d extra=%s send=%s", id, static_cast<int>(op), error, extraKept ? "kept" : "lost",
        sent ? "ok" : (sendError == ERROR_OBJECT_NOT_FOUND ? "refused" : "failed"));
  return ResultOk;
}

ListenerResult OnShutdown() {
  Print("SHUTDOWN");
  return ResultOk;
}

// A listener that also refuses the listening socket, which the flat
// functions cannot set up.
class RefusingListener : public C_VE_ServerListener {
 public:
  ListenerResult OnListenReady(SOCKET) override { return ResultError; }
};

bool StartServer() {
  if (!VE_Server_Start(g_server, g_address.c_str(), g_port)) {
    Print("START failed %s", VE_Server_GetLastErrorDesc(g_server));
    Print("STATE %d", static_cast<int>(VE_ServerOf(g_server)->GetState()));
    return false;
  }
  char address[16];
  int length = sizeof(address);
  USHORT port = 0;
  VE_Server_GetListenAddress(g_server, address, &length, &port);
  g_port = port;
  Print("LISTEN %s %u", address, port);
  return true;
}

void RunControlLines() {
  char line[256];
  while (fgets(line, sizeof(line), stdin)) {
    unsigned long value = 0;
    if (strncmp(line, "stop", 4) == 0) {
      BOOL stopped = VE_ServerOf(g_server)->Stop();
      Print("STOPPED %d %d", stopped, static_cast<int>(VE_ServerOf(g_server)->GetState()));
    } else if (strncmp(line, "start", 5) == 0) {
      StartServer();
    } else if (sscanf(line, "silence %lu", &value) == 1) {
      Print("SILENCE %d", VE_Server_DisconnectSilenceConnections(g_server, value, FALSE));
    } else if (strncmp(line, "count", 5) == 0) {
      Print("COUNT %lu", VE_Server_GetConnectionCount(g_server));
    } else if (strncmp(line, "quit", 4) == 0) {
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitializeCriticalSection(&g_outputLock);
  InitializeCriticalSection(&g_piecesLock);
  bool refuseListen = false;
  DWORD workers = 4, accepts = 8, maxConnections = 0, reuseDelay = 0xFFFFFFFF;
  SendMode mode = SendMode::Batched;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--address") g_address = value, ++i;
    else if (option == "--port") g_port = static_cast<USHORT>(atoi(value)), ++i;
    else if (option == "--workers") workers = strtoul(value, nullptr, 10), ++i;
    else if (option == "--accepts") accepts = strtoul(value, nullptr, 10), ++i;
    else if (option == "--max") maxConnections = strtoul(value, nullptr, 10), ++i;
    else if (option == "--reuse-delay") reuseDelay = strtoul(value, nullptr, 10), ++i;
    else if (option == "--mode") {
      std::string name = value;
      mode = name == "direct" ? SendMode::Direct : name == "serial" ? SendMode::Serial : SendMode::Batched;
      ++i;
    } else if (option == "--refuse-accept") g_refuseAccept = true;
    else if (option == "--refuse-listen") refuseListen = true;
    else if (option == "--slow-accept") g_slowAccept = strtoul(value, nullptr, 10), ++i;
  }
  VE_ListenerHandle listener = refuseListen ? new RefusingListener() : Create_VE_TcpServerListener();
  g_server = Create_VE_TcpServer(listener);
  VE_Set_FN_Server_OnAccept(listener, OnAccept);
  VE_Set_FN_Server_OnReceive(listener, OnReceive);
  VE_Set_FN_Server_OnSend(listener, OnSend);
  VE_Set_FN_Server_OnClose(listener, OnClose);
  VE_Set_FN_Server_OnShutdown(listener, OnShutdown);
  VE_Server_SetWorkerThreadCount(g_server, workers);
  VE_TcpServer_SetAcceptSocketCount(g_server, accepts);
  CTcpServer* server = VE_ServerOf(g_server);
  server->SetSendMode(mode);
  if (maxConnections) server->SetMaxConnectionCount(maxConnections);
  if (reuseDelay != 0xFFFFFFFF) server->SetReuseDelay(reuseDelay);
  if (!StartServer()) return 1;
  RunControlLines();
  server->Stop();
  return 0;
}
