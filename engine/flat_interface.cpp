/*
 * Carries each flat call on an opaque handle to the matching CTcpServer method. A server handle
 * points at the C_VE_Object part of a C_VE_TcpServer. The constructor records the byte distance
 * from that part to the CTcpServer part, and VE_ServerOf adds it back, so every call reaches the
 * server through the base pointer alone. The listener setters store a function pointer in the
 * listener object. Handles must come from the two Create functions; none is checked for null.
 */
#include "engine/flat_interface.h"

#include <new>

C_VE_TcpServer::C_VE_TcpServer(IServerListener* listener) : CTcpServer(listener) {
  // Both casts act on this one object, so the difference is fixed by the class layout and is the
  // same for every server that Create_VE_TcpServer makes.
  serverOffset = reinterpret_cast<char*>(static_cast<CTcpServer*>(this)) -
                 reinterpret_cast<char*>(static_cast<C_VE_Object*>(this));
}

CTcpServer* VE_ServerOf(VE_ServerHandle server) {
  // Valid only for handles made by Create_VE_TcpServer, where the stored offset leads to the
  // CTcpServer part.
  return reinterpret_cast<CTcpServer*>(reinterpret_cast<char*>(server) + server->serverOffset);
}

// Null when memory runs out.
VE_ListenerHandle Create_VE_TcpServerListener() { return new (std::nothrow) C_VE_ServerListener(); }

VE_ServerHandle Create_VE_TcpServer(VE_ListenerHandle listener) {
  // Nothrow new gives null when memory runs out; the cast turns the object into the base pointer
  // that the handle type names.
  C_VE_TcpServer* server = new (std::nothrow) C_VE_TcpServer(listener);
  return server ? static_cast<C_VE_Object*>(server) : nullptr;
}

void VE_Set_FN_Server_OnAccept(VE_ListenerHandle listener, VE_FN_OnAccept function) {
  listener->onAccept = function;
}

void VE_Set_FN_Server_OnSend(VE_ListenerHandle listener, VE_FN_OnSend function) { listener->onSend = function; }

void VE_Set_FN_Server_OnReceive(VE_ListenerHandle listener, VE_FN_OnReceive function) {
  listener->onReceive = function;
}

void VE_Set_FN_Server_OnClose(VE_ListenerHandle listener, VE_FN_OnClose function) { listener->onClose = function; }

void VE_Set_FN_Server_OnShutdown(VE_ListenerHandle listener, VE_FN_OnShutdown function) {
  listener->onShutdown = function;
}

void VE_Server_SetWorkerThreadCount(VE_ServerHandle server, DWORD count) {
  VE_ServerOf(server)->SetWorkerThreadCount(count);
}

void VE_TcpServer_SetAcceptSocketCount(VE_ServerHandle server, DWORD count) {
  VE_ServerOf(server)->SetAcceptSocketCount(count);
}

BOOL VE_Server_Start(VE_ServerHandle server, LPCSTR bindAddress, USHORT port) {
  return VE_ServerOf(server)->Start(bindAddress, port);
}

BOOL VE_Server_Send(VE_ServerHandle server, ConnectionId id, const BYTE* data, int length) {
  return VE_ServerOf(server)->Send(id, data, length, 0);
}

BOOL VE_Server_Disconnect(VE_ServerHandle server, ConnectionId id, BOOL force) {
  return VE_ServerOf(server)->Disconnect(id, force);
}

BOOL VE_Server_DisconnectSilenceConnections(VE_ServerHandle server, DWORD milliseconds, BOOL force) {
  return VE_ServerOf(server)->DisconnectSilenceConnections(milliseconds, force);
}

BOOL VE_Server_SetConnectionExtra(VE_ServerHandle server, ConnectionId id, PVOID value) {
  return VE_ServerOf(server)->SetConnectionExtra(id, value);
}

BOOL VE_Server_GetConnectionExtra(VE_ServerHandle server, ConnectionId id, PVOID* value) {
  return VE_ServerOf(server)->GetConnectionExtra(id, value);
}

BOOL VE_Server_GetPendingDataLength(VE_ServerHandle server, ConnectionId id, int* length) {
  return VE_ServerOf(server)->GetPendingDataLength(id, length);
}

DWORD VE_Server_GetConnectionCount(VE_ServerHandle server) { return VE_ServerOf(server)->GetConnectionCount(); }

BOOL VE_Server_GetListenAddress(VE_ServerHandle server, LPSTR address, int* length, USHORT* port) {
  return VE_ServerOf(server)->GetListenAddress(address, length, port);
}

BOOL VE_Server_GetRemoteAddress(VE_ServerHandle server, ConnectionId id, LPSTR address, int* length,
                                USHORT* port) {
  return VE_ServerOf(server)->GetRemoteAddress(id, address, length, port);
}

LPCSTR VE_Server_GetLastErrorDesc(VE_ServerHandle server) { return VE_ServerOf(server)->GetLastErrorDesc(); }
