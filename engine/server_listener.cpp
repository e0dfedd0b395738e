/*
 * Each event goes to the matching callback field with its arguments unchanged, and the callback's
 * answer is handed back to the engine. A null field makes its event answer ResultIgnore. The
 * fields are public and independent, so a user of the flat interface sets only the events it
 * needs.
 */
#include "engine/server_listener.h"

ListenerResult C_VE_ServerListener::OnSend(ConnectionId id, const BYTE* data, int length) {
  return onSend ? onSend(id, data, length) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnReceiveAvailable(ConnectionId id, int length) {
  return onReceiveAvailable ? onReceiveAvailable(id, length) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnReceive(ConnectionId id, const BYTE* data, int length) {
  return onReceive ? onReceive(id, data, length) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnClose(ConnectionId id, CloseOp op, int errorCode) {
  return onClose ? onClose(id, op, errorCode) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnShutdown() { return onShutdown ? onShutdown() : ResultIgnore; }

ListenerResult C_VE_ServerListener::OnListenReady(SOCKET listenSocket) {
  return onListenReady ? onListenReady(listenSocket) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnAccept(ConnectionId id, SOCKET socket) {
  return onAccept ? onAccept(id, socket) : ResultIgnore;
}

ListenerResult C_VE_ServerListener::OnHandshakeDone(ConnectionId id) {
  return onHandshakeDone ? onHandshakeDone(id) : ResultIgnore;
}
