// The listener that the engine reports its events to, and the listener of
// the flat interface that forwards each event to a plain callback function.
#pragma once
#include "engine/engine_types.h"

// Plain function types for the flat interface, one per event, taking the same arguments as the
// matching listener method.
typedef ListenerResult (*VE_FN_OnListenReady)(SOCKET listenSocket);
typedef ListenerResult (*VE_FN_OnAccept)(ConnectionId id, SOCKET socket);
typedef ListenerResult (*VE_FN_OnHandshakeDone)(ConnectionId id);
typedef ListenerResult (*VE_FN_OnSend)(ConnectionId id, const BYTE* data, int length);
typedef ListenerResult (*VE_FN_OnReceive)(ConnectionId id, const BYTE* data, int length);
typedef ListenerResult (*VE_FN_OnReceiveAvailable)(ConnectionId id, int length);
typedef ListenerResult (*VE_FN_OnClose)(ConnectionId id, CloseOp op, int errorCode);
typedef ListenerResult (*VE_FN_OnShutdown)();

// Events shared by every engine socket. Stop calls RaiseShutdown only after all workers have ended
// and the connection table has been cleared.
class IEngineSocketListener {
 public:
  virtual ListenerResult OnSend(ConnectionId id, const BYTE* data, int length) = 0;
  virtual ListenerResult OnReceiveAvailable(ConnectionId id, int length) = 0;
  virtual ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) = 0;
  virtual ListenerResult OnClose(ConnectionId id, CloseOp op, int errorCode) = 0;
  virtual ListenerResult OnShutdown() = 0;
  virtual ~IEngineSocketListener() = default;
};

// Adds the server-only events. Start raises the listen-ready event after bind and before listen;
// answering ResultError there makes Start fail with PrepareSocketFail.
class IServerListener : public IEngineSocketListener {
 public:
  virtual ListenerResult OnListenReady(SOCKET listenSocket) = 0;
  virtual ListenerResult OnAccept(ConnectionId id, SOCKET socket) = 0;
  virtual ListenerResult OnHandshakeDone(ConnectionId id) = 0;
};

// Calls the stored callback of each event; an empty one answers ResultIgnore.
class C_VE_ServerListener : public IServerListener {
 public:
  ListenerResult OnSend(ConnectionId id, const BYTE* data, int length) override;
  ListenerResult OnReceiveAvailable(ConnectionId id, int length) override;
  ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) override;
  ListenerResult OnClose(ConnectionId id, CloseOp op, int errorCode) override;
  ListenerResult OnShutdown() override;
  ListenerResult OnListenReady(SOCKET listenSocket) override;
  ListenerResult OnAccept(ConnectionId id, SOCKET socket) override;
  ListenerResult OnHandshakeDone(ConnectionId id) override;

  // Each method reads its field afresh on every call, so a field changed later takes effect from
  // the next event of that kind.
  VE_FN_OnListenReady onListenReady = nullptr;
  VE_FN_OnAccept onAccept = nullptr;
  VE_FN_OnHandshakeDone onHandshakeDone = nullptr;
  VE_FN_OnSend onSend = nullptr;
  VE_FN_OnReceive onReceive = nullptr;
  VE_FN_OnReceiveAvailable onReceiveAvailable = nullptr;
  VE_FN_OnClose onClose = nullptr;
  VE_FN_OnShutdown onShutdown = nullptr;
};
