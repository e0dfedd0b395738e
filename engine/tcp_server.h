// The TCP server engine: one listening IPv4 socket, accepts kept posted,
// worker threads on one I/O completion port, and connection events reported
// to a listener.
#pragma once
#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <vector>

#include "engine/buffer_pool.h"
#include "engine/connection_table.h"
#include "engine/engine_types.h"
#include "engine/free_ring.h"
#include "engine/graveyard.h"
#include "engine/locks.h"
#include "engine/server_listener.h"
#include "engine/socket_object.h"

// Packets the engine posts to its own completion port: the byte count is
// the command, the key its argument.
enum CompletionCommand : int32_t {
  CommandFlush = -13,       // key: ConnectionId
  CommandForceClose = -14,  // key: ConnectionId
  CommandAccept = -15,
  CommandExit = 0,
};

// One packet taken from the completion port, with the wait's own result.
struct PortPacket {
  BOOL ok = FALSE;
  DWORD error = 0;
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
};

constexpr DWORD kErrorHandlesClosed = 676;  // ERROR_HANDLES_CLOSED

// What operations report when the engine closed their socket under them
// (under Wine a closed socket completes its receive with ERROR_HANDLES_CLOSED).
inline bool IsClosedByUs(DWORD error) {
  return error == WSAENOTSOCK || error == ERROR_OPERATION_ABORTED || error == kErrorHandlesClosed;
}

class IEngineSocket {
 public:
  virtual BOOL Stop() = 0;
  virtual BOOL Send(ConnectionId id, const BYTE* data, int length, int offset) = 0;
  virtual BOOL SendBuffers(ConnectionId id, const SendBuffer buffers[], int count) = 0;
  virtual BOOL Disconnect(ConnectionId id, BOOL force) = 0;
  virtual BOOL DisconnectLong(DWORD milliseconds, BOOL force) = 0;
  virtual BOOL DisconnectSilenceConnections(DWORD milliseconds, BOOL force) = 0;
  virtual BOOL SetConnectionExtra(ConnectionId id, PVOID value) = 0;
  virtual BOOL GetConnectionExtra(ConnectionId id, PVOID* value) = 0;
  virtual BOOL IsRunning() = 0;
  virtual ServerState GetState() = 0;
  virtual DWORD GetConnectionCount() = 0;
  virtual BOOL ListIds(ConnectionId ids[], DWORD* count) = 0;
  virtual BOOL ConnectedTime(ConnectionId id, DWORD* milliseconds) = 0;
  virtual BOOL IdleTime(ConnectionId id, DWORD* milliseconds) = 0;
  virtual BOOL GetLocalAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) = 0;
  virtual BOOL GetRemoteAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) = 0;
  virtual ServerError GetLastErrorCode() = 0;
  virtual LPCSTR GetLastErrorDesc() = 0;
  virtual BOOL GetPendingDataLength(ConnectionId id, int* length) = 0;

  virtual void SetSendMode(SendMode mode) = 0;
  virtual void SetMaxConnectionCount(DWORD count) = 0;
  virtual void SetReuseDelay(DWORD milliseconds) = 0;
  virtual void SetGcThreshold(DWORD count) = 0;
  virtual void SetBufferPoolSize(DWORD count) = 0;
  virtual void SetSocketRingCapacity(DWORD capacity) = 0;
  virtual void SetBufferRingCapacity(DWORD capacity) = 0;
  virtual void SetWorkerThreadCount(DWORD count) = 0;
  virtual void SetTrackIdle(BOOL track) = 0;

  virtual SendMode GetSendMode() = 0;
  virtual DWORD GetMaxConnectionCount() = 0;
  virtual DWORD GetReuseDelay() = 0;
  virtual DWORD GetGcThreshold() = 0;
  virtual DWORD GetBufferPoolSize() = 0;
  virtual DWORD GetSocketRingCapacity() = 0;
  virtual DWORD GetBufferRingCapacity() = 0;
  virtual DWORD GetWorkerThreadCount() = 0;
  virtual BOOL GetTrackIdle() = 0;

  virtual ~IEngineSocket() = default;
};

class IServer : public IEngineSocket {};

class ITcpServer : public IServer {};

// The default worker count for a processor count: twice plus 2, at most 500.
DWORD DefaultWorkerThreadCount(DWORD processors);

class CTcpServer : public ITcpServer {
 public:
  explicit CTcpServer(IServerListener* listener);
  ~CTcpServer() override;
  CTcpServer(const CTcpServer&) = delete;
  CTcpServer& operator=(const CTcpServer&) = delete;

  BOOL Stop() override;
  BOOL Send(ConnectionId id, const BYTE* data, int length, int offset) override;
  BOOL SendBuffers(ConnectionId id, const SendBuffer buffers[], int count) override;
  BOOL Disconnect(ConnectionId id, BOOL force) override;
  BOOL DisconnectLong(DWORD milliseconds, BOOL force) override;
  BOOL DisconnectSilenceConnections(DWORD milliseconds, BOOL force) override;
  BOOL SetConnectionExtra(ConnectionId id, PVOID value) override;
  BOOL GetConnectionExtra(ConnectionId id, PVOID* value) override;
  BOOL IsRunning() override;
  ServerState GetState() override;
  DWORD GetConnectionCount() override;
  BOOL ListIds(ConnectionId ids[], DWORD* count) override;
  BOOL ConnectedTime(ConnectionId id, DWORD* milliseconds) override;
  BOOL IdleTime(ConnectionId id, DWORD* milliseconds) override;
  BOOL GetLocalAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) override;
  BOOL GetRemoteAddress(ConnectionId id, LPSTR address, int* length, USHORT* port) override;
  ServerError GetLastErrorCode() override;
  LPCSTR GetLastErrorDesc() override;
  BOOL GetPendingDataLength(ConnectionId id, int* length) override;

  void SetSendMode(SendMode mode) override { sendMode_ = mode; }
  void SetMaxConnectionCount(DWORD count) override { maxConnectionCount_ = count; }
  void SetReuseDelay(DWORD milliseconds) override { reuseDelay_ = milliseconds; }
  void SetGcThreshold(DWORD count) override { gcThreshold_ = count; }
  void SetBufferPoolSize(DWORD count) override { bufferPoolSize_ = count; }
  void SetSocketRingCapacity(DWORD capacity) override { socketRingCapacity_ = capacity; }
  void SetBufferRingCapacity(DWORD capacity) override { bufferRingCapacity_ = capacity; }
  void SetWorkerThreadCount(DWORD count) override { workerThreadCount_ = count; }
  void SetTrackIdle(BOOL track) override { trackIdle_ = track; }

  SendMode GetSendMode() override { return sendMode_; }
  DWORD GetMaxConnectionCount() override { return maxConnectionCount_; }
  DWORD GetReuseDelay() override { return reuseDelay_; }
  DWORD GetGcThreshold() override { return gcThreshold_; }
  DWORD GetBufferPoolSize() override { return bufferPoolSize_; }
  DWORD GetSocketRingCapacity() override { return socketRingCapacity_; }
  DWORD GetBufferRingCapacity() override { return bufferRingCapacity_; }
  DWORD GetWorkerThreadCount() override { return workerThreadCount_; }
  BOOL GetTrackIdle() override { return trackIdle_; }

  virtual BOOL Start(LPCSTR bindAddress, USHORT port);
  virtual BOOL GetListenAddress(LPSTR address, int* length, USHORT* port);
  virtual BOOL SendFile(ConnectionId id, LPCSTR fileName, const SendBuffer* head, const SendBuffer* tail);

  virtual void SetAcceptSocketCount(DWORD count) { acceptSocketCount_ = count; }
  virtual void SetItemBufferSize(DWORD size) { itemBufferSize_ = size; }
  virtual void SetListenBacklog(DWORD backlog) { listenBacklog_ = backlog; }
  virtual void SetTcpKeepAliveTime(DWORD milliseconds) { tcpKeepAliveTime_ = milliseconds; }
  virtual void SetTcpKeepAliveInterval(DWORD milliseconds) { tcpKeepAliveInterval_ = milliseconds; }

  virtual DWORD GetAcceptSocketCount() { return acceptSocketCount_; }
  virtual DWORD GetItemBufferSize() { return itemBufferSize_; }
  virtual DWORD GetListenBacklog() { return listenBacklog_; }
  virtual DWORD GetTcpKeepAliveTime() { return tcpKeepAliveTime_; }
  virtual DWORD GetTcpKeepAliveInterval() { return tcpKeepAliveInterval_; }

  // The outstanding-accept count (accepts asked for and not yet given up).
  LONG OutstandingAccepts() const { return outstandingAccepts_.load(); }

 protected:
  virtual ListenerResult RaiseListenReady(SOCKET listenSocket);
  virtual ListenerResult RaiseAccept(SocketObject* object);
  virtual ListenerResult RaiseHandshakeDone(SocketObject* object);
  virtual ListenerResult RaiseReceiveAvailable(SocketObject* object, int length);
  virtual ListenerResult RaiseReceive(SocketObject* object, const BYTE* data, int length);
  virtual ListenerResult RaiseSend(SocketObject* object, const BYTE* data, int length);
  virtual ListenerResult RaiseClose(SocketObject* object, CloseOp op, int errorCode);
  virtual ListenerResult RaiseShutdown();

  virtual ListenerResult DeliverListenReady(SOCKET listenSocket);
  virtual ListenerResult DeliverAccept(ConnectionId id, SOCKET socket);
  virtual ListenerResult DeliverHandshakeDone(ConnectionId id);
  virtual ListenerResult DeliverReceiveAvailable(ConnectionId id, int length);
  virtual ListenerResult DeliverReceive(ConnectionId id, const BYTE* data, int length);
  virtual ListenerResult DeliverSend(ConnectionId id, const BYTE* data, int length);
  virtual ListenerResult DeliverClose(ConnectionId id, CloseOp op, int errorCode);
  virtual ListenerResult DeliverShutdown();

  virtual BOOL ValidateSettings();
  virtual void ApplyPoolSettings();
  virtual void ResetState();
  virtual void OnWorkerExit(DWORD threadId);

  // Released objects waiting in the graveyard to be freed.
  LONG GraveyardLength() const { return graveyard_.Count(); }
  // Released objects resting in the ring for reuse; exact while no
  // connection is accepted or released.
  LONG RestingObjectCount() const { return static_cast<LONG>(objectRing_.Count()); }
  // Receives and sends started and not yet completed.
  LONG OperationsInFlight() const { return operationsInFlight_.load(); }

 private:
  enum ReleaseNotice { NoticeNone = 0, NoticeClosed = 1, NoticeError = 2 };

  BOOL FailStart(ServerError error);
  void PostCommand(int32_t command, ULONG_PTR key);
  static DWORD WINAPI WorkerThread(LPVOID server);
  void RunWorkerLoop();
  // False for the command that ends the thread.
  bool HandlePortPacket(const PortPacket& packet);
  void HandleCompletion(BufferItem* item, ULONG_PTR key, DWORD bytes, DWORD error);
  // A receive or send of a connection that skips the port finished when it
  // was started: the worker thread that started it handles it in turn with
  // the port's completions; any other thread posts it to the port.
  void CompleteAtOnce(SocketObject* object, BufferItem* item, DWORD bytes);
  void PostAccept();
  void HandleAcceptCompletion(BufferItem* item);
  void PostReceive(SocketObject* object, BufferItem* item, uint64_t generation);
  void HandleReceiveCompletion(SocketObject* object, BufferItem* item);
  void HandleSendCompletion(SocketObject* object, BufferItem* item);
  void FinishOperation(SocketObject* object);
  void ForceDisconnectAll();

  SocketObject* AcquireConnection(ConnectionId id, SOCKET socket);
  void ReleaseConnection(SocketObject* object, uint64_t generation, ReleaseNotice notice, CloseOp op, int error);
  void ReleaseConnectionById(ConnectionId id, ReleaseNotice notice, CloseOp op, int error);
  void SweepGraveyard(bool force);
  void FreeSocketObject(SocketObject* object);
  void FreeIdleObjects();
  // The connection with this id, its critical section entered; none when it
  // is gone, not valid, or the object now serves another id.
  SocketObject* LockConnection(ConnectionId id);

  DWORD QueueBufferLocked(SocketObject* object, ConnectionId id, const SendBuffer& buffer, DWORD* flushError);
  DWORD SendDirectLocked(SocketObject* object, const SendBuffer& buffer);
  DWORD FlushSendListLocked(SocketObject* object);
  DWORD FlushByModeLocked(SocketObject* object);
  void FlushConnection(ConnectionId id);
  void FlushObject(SocketObject* object, uint64_t generation);

  // The connection whose OnAccept, OnReceive or OnSend this thread is
  // delivering: its sends are flushed when the callback returns, on this
  // thread.
  struct Delivery {
    SocketObject* object;
    uint64_t generation;
    bool flushRequested;
  };
  static thread_local Delivery delivery_;
  static Delivery BeginDelivery(SocketObject* object, uint64_t generation);
  // Restores the outer delivery; true when sends of this one wait for a flush.
  static bool EndDelivery(const Delivery& outer);
  void EndOnFlushError(SocketObject* object, uint64_t generation, DWORD error);

  // Settings, in the order of the settings table.
  SendMode sendMode_;
  DWORD maxConnectionCount_;
  DWORD workerThreadCount_;
  DWORD listenBacklog_;
  DWORD acceptSocketCount_;
  DWORD itemBufferSize_;
  DWORD reuseDelay_;
  DWORD gcThreshold_;
  DWORD bufferPoolSize_;
  DWORD socketRingCapacity_;
  DWORD bufferRingCapacity_;
  DWORD tcpKeepAliveTime_;
  DWORD tcpKeepAliveInterval_;
  BOOL trackIdle_;

  int winsockStartup_;
  LPFN_ACCEPTEX acceptEx_ = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS getAcceptExSockaddrs_ = nullptr;
  LPFN_DISCONNECTEX disconnectEx_ = nullptr;
  // Accepted sockets skip the port on immediate success (every TCP provider
  // hands out real handles, so no layered provider could lose a completion).
  bool skipPortOnSuccess_ = false;
  IServerListener* listener_;
  SOCKET listenSocket_ = INVALID_SOCKET;
  sockaddr_in listenAddress_ = {};  // as bound, read once the socket listens
  HANDLE completionPort_ = nullptr;
  std::atomic<ServerState> state_{ServerState::Stopped};
  ServerError lastError_ = ServerError::Success;
  std::vector<HANDLE> workerThreads_;
  HANDLE objectHeap_;
  BufferPool bufferPool_;
  SpinLock startStopLock_;
  ConnectionTable connectionTable_;
  FreeRing objectRing_;
  Graveyard graveyard_;
  std::atomic<LONG> outstandingAccepts_{0};
  std::atomic<uint64_t> nextGeneration_{1};
  SRWLOCK listenLock_ = SRWLOCK_INIT;  // the listening socket's handle against its close
  std::atomic<LONG> operationsInFlight_{0};  // receives and sends not yet completed
};
