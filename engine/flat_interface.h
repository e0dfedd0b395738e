// The flat interface of the engine: plain functions on opaque handles that
// the HTTP server is written against.
#pragma once
#include "engine/server_listener.h"
#include "engine/tcp_server.h"

// Base of the flat wrapper: knows the distance to its server part.
class C_VE_Object {
 public:
  // Virtual, so deleting a handle through this base destroys the whole C_VE_TcpServer, server part
  // included.
  virtual ~C_VE_Object() = default;
  // Bytes from this base to the CTcpServer part of the same object; it stays 0 until the
  // C_VE_TcpServer constructor sets it.
  ptrdiff_t serverOffset = 0;
};

// One object with both parts: handles point at the C_VE_Object part and reach the server through
// serverOffset.
class C_VE_TcpServer : public C_VE_Object, public CTcpServer {
 public:
  explicit C_VE_TcpServer(IServerListener* listener);
};

typedef C_VE_Object* VE_ServerHandle;
// The listener handle is the listener object itself: the setters write its function fields, and
// Create_VE_TcpServer passes it to the server as its IServerListener.
typedef C_VE_ServerListener* VE_ListenerHandle;

// The server object behind a flat handle.
CTcpServer* VE_ServerOf(VE_ServerHandle server);

// Both creators return null when memory runs out.
VE_ListenerHandle Create_VE_TcpServerListener();
VE_ServerHandle Create_VE_TcpServer(VE_ListenerHandle listener);

void VE_Set_FN_Server_OnAccept(VE_ListenerHandle listener, VE_FN_OnAccept function);
void VE_Set_FN_Server_OnSend(VE_ListenerHandle listener, VE_FN_OnSend function);
void VE_Set_FN_Server_OnReceive(VE_ListenerHandle listener, VE_FN_OnReceive function);
void VE_Set_FN_Server_OnClose(VE_ListenerHandle listener, VE_FN_OnClose function);
void VE_Set_FN_Server_OnShutdown(VE_ListenerHandle listener, VE_FN_OnShutdown function);

void VE_Server_SetWorkerThreadCount(VE_ServerHandle server, DWORD count);
void VE_TcpServer_SetAcceptSocketCount(VE_ServerHandle server, DWORD count);
BOOL VE_Server_Start(VE_ServerHandle server, LPCSTR bindAddress, USHORT port);
BOOL VE_Server_Send(VE_ServerHandle server, ConnectionId id, const BYTE* data, int length);
BOOL VE_Server_Disconnect(VE_ServerHandle server, ConnectionId id, BOOL force);
BOOL VE_Server_DisconnectSilenceConnections(VE_ServerHandle server, DWORD milliseconds, BOOL force);
BOOL VE_Server_SetConnectionExtra(VE_ServerHandle server, ConnectionId id, PVOID value);
BOOL VE_Server_GetConnectionExtra(VE_ServerHandle server, ConnectionId id, PVOID* value);
BOOL VE_Server_GetPendingDataLength(VE_ServerHandle server, ConnectionId id, int* length);
DWORD VE_Server_GetConnectionCount(VE_ServerHandle server);
BOOL VE_Server_GetListenAddress(VE_ServerHandle server, LPSTR address, int* length, USHORT* port);
// The address buffer and its length go to CTcpServer::GetRemoteAddress unchanged.
BOOL VE_Server_GetRemoteAddress(VE_ServerHandle server, ConnectionId id, LPSTR address, int* length,
                                USHORT* port);
LPCSTR VE_Server_GetLastErrorDesc(VE_ServerHandle server);
