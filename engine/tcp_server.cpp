// The server object: construction, settings and their validation, states,
// error texts, and the event hooks that lead to the listener.
#include "engine/tcp_server.h"

namespace {

// Queried once, on first use, and kept for the life of the process; the constructor reads the
// processor count and page size from it.
const SYSTEM_INFO& SystemInfo() {
  static const SYSTEM_INFO info = [] {
    SYSTEM_INFO value;
    GetSystemInfo(&value);
    return value;
  }();
  return info;
}

// Read as signed, so only 0 or at least 1000 pass; 500 fails, and anything above 0x7FFFFFFF reads
// as negative and fails.
bool IsKeepAliveValue(DWORD milliseconds) {
  int32_t value = static_cast<int32_t>(milliseconds);
  return value == 0 || value >= 1000;
}

}  // namespace

// Any code not named in the switch falls through to the generic text after it.
const char* ServerErrorText(ServerError code) {
  switch (code) {
    case ServerError::Success: return "SUCCESS";
    case ServerError::IllegalState: return "Illegal State";
    case ServerError::InvalidParameter: return "Invalid Parameter";
    case ServerError::CreateSocketFail: return "Create SOCKET Fail";
    case ServerError::BindSocketFail: return "Bind SOCKET Fail";
    case ServerError::PrepareSocketFail: return "Prepare SOCKET Fail";
    case ServerError::ListenSocketFail: return "Listen SOCKET Fail";
    case ServerError::CreateIocpFail: return "Create IOCP Fail";
    case ServerError::CreateWorkerThreadFail: return "Create Worker Thread Fail";
    case ServerError::CreateDetectorThreadFail: return "Create Detector Thread Fail";
    case ServerError::AttachSocketFail: return "Attach SOCKET to IOCP Fail";
    case ServerError::ConnectServerFail: return "Connect to Server Fail";
    case ServerError::NetworkError: return "Network Error";
    case ServerError::ProcessDataError: return "Process Data Error";
    case ServerError::SendDataFail: return "Send Data Fail";
    case ServerError::SslNotReady: return "SSL environment not ready";
  }
  return "UNKNOWN ERROR";
}

// For 4 processors this gives 10 and for 248 it gives 498; from 249 on the result is 500, and the
// processor test also catches counts whose doubling would wrap the DWORD.
DWORD DefaultWorkerThreadCount(DWORD processors) {
  DWORD count = processors * 2 + 2;
  return (processors >= 249 || count >= 500) ? 500 : count;
}

// The worker count follows the processor count, each item buffer is one memory page, and the
// backlog starts at the largest signed value, which ValidateSettings accepts as positive.
CTcpServer::CTcpServer(IServerListener* listener)
    : sendMode_(SendMode::Batched),
      maxConnectionCount_(10000),
      workerThreadCount_(DefaultWorkerThreadCount(SystemInfo().dwNumberOfProcessors)),
      listenBacklog_(0x7FFFFFFF),
      acceptSocketCount_(300),
      itemBufferSize_(SystemInfo().dwPageSize),
      reuseDelay_(10000),
      gcThreshold_(150),
      bufferPoolSize_(300),
      socketRingCapacity_(600),
      bufferRingCapacity_(1200),
      tcpKeepAliveTime_(30000),
      tcpKeepAliveInterval_(10000),
      trackIdle_(TRUE),
      listener_(listener),
      objectHeap_(HeapCreate(0, 0, 0)) {
  WSADATA data;
  // Kept so the destructor calls WSACleanup only after a startup that returned 0.
  winsockStartup_ = WSAStartup(0x0202, &data);
}

CTcpServer::~CTcpServer() {
  Stop();
  FreeIdleObjects();
  SweepGraveyard(true);
  connectionTable_.Clear();
  bufferPool_.Clear();
  if (objectHeap_) HeapDestroy(objectHeap_);
  if (winsockStartup_ == 0) WSACleanup();
}

// Starting counts as running alongside Started.
BOOL CTcpServer::IsRunning() {
  ServerState state = state_.load();
  return state == ServerState::Starting || state == ServerState::Started;
}

ServerState CTcpServer::GetState() { return state_.load(); }

ServerError CTcpServer::GetLastErrorCode() { return lastError_; }

LPCSTR CTcpServer::GetLastErrorDesc() { return ServerErrorText(lastError_); }

BOOL CTcpServer::ValidateSettings() {
  auto positive = [](DWORD value) { return static_cast<int32_t>(value) > 0; };
  auto notNegative = [](DWORD value) { return static_cast<int32_t>(value) >= 0; };
  int32_t mode = static_cast<int32_t>(sendMode_);
  // Each DWORD is read as signed, so 0x80000000 or more counts as negative and fails. The socket
  // ring must also hold at least gcThreshold_ objects and the buffer ring at least bufferPoolSize_
  // items; e.g. a threshold of 150 with ring capacity 100 fails.
  bool valid = mode >= 0 && mode <= 2 && positive(maxConnectionCount_) && workerThreadCount_ >= 1 &&
               workerThreadCount_ <= 500 && positive(listenBacklog_) && positive(acceptSocketCount_) &&
               itemBufferSize_ >= 64 && notNegative(reuseDelay_) && notNegative(gcThreshold_) &&
               notNegative(bufferPoolSize_) && socketRingCapacity_ >= gcThreshold_ &&
               bufferRingCapacity_ >= bufferPoolSize_ && IsKeepAliveValue(tcpKeepAliveTime_) &&
               IsKeepAliveValue(tcpKeepAliveInterval_);
  // lastError_ changes only on failure; a passing check leaves the previous error in place.
  if (!valid) lastError_ = ServerError::InvalidParameter;
  return valid;
}

void CTcpServer::ApplyPoolSettings() {
  // Sizes the table, ring and pool from the settings fields; the setters by themselves only change
  // the fields.
  connectionTable_.Resize(maxConnectionCount_);
  objectRing_.Resize(socketRingCapacity_);
  bufferPool_.Configure(itemBufferSize_, bufferPoolSize_, bufferRingCapacity_);
}

void CTcpServer::ResetState() {
  // HeapDestroy drops everything allocated from the old heap at once. The extension function
  // pointers are cleared so none from the previous run is kept.
  if (objectHeap_) HeapDestroy(objectHeap_);
  objectHeap_ = HeapCreate(0, 0, 0);
  outstandingAccepts_.store(0);
  acceptEx_ = nullptr;
  getAcceptExSockaddrs_ = nullptr;
  disconnectEx_ = nullptr;
  state_.store(ServerState::Stopped);
}

// Empty hook, called as each worker thread leaves its loop.
void CTcpServer::OnWorkerExit(DWORD) {}

ListenerResult CTcpServer::RaiseListenReady(SOCKET listenSocket) { return DeliverListenReady(listenSocket); }

// Each Raise hook turns the object into its connection id and hands on to the matching Deliver
// hook, which calls the listener. Both levels are virtual, so a subclass can step in with the
// object or with just the id.
ListenerResult CTcpServer::RaiseAccept(SocketObject* object) {
  return DeliverAccept(object->connectionId, object->socket);
}

ListenerResult CTcpServer::RaiseHandshakeDone(SocketObject* object) {
  return DeliverHandshakeDone(object->connectionId);
}

ListenerResult CTcpServer::RaiseReceiveAvailable(SocketObject* object, int length) {
  return DeliverReceiveAvailable(object->connectionId, length);
}

ListenerResult CTcpServer::RaiseReceive(SocketObject* object, const BYTE* data, int length) {
  return DeliverReceive(object->connectionId, data, length);
}

ListenerResult CTcpServer::RaiseSend(SocketObject* object, const BYTE* data, int length) {
  return DeliverSend(object->connectionId, data, length);
}

ListenerResult CTcpServer::RaiseClose(SocketObject* object, CloseOp op, int errorCode) {
  return DeliverClose(object->connectionId, op, errorCode);
}

ListenerResult CTcpServer::RaiseShutdown() { return DeliverShutdown(); }

ListenerResult CTcpServer::DeliverListenReady(SOCKET listenSocket) { return listener_->OnListenReady(listenSocket); }

// The listener's result goes back unchanged; an accept answered with ResultError is released by
// the worker loop.
ListenerResult CTcpServer::DeliverAccept(ConnectionId id, SOCKET socket) { return listener_->OnAccept(id, socket); }

ListenerResult CTcpServer::DeliverHandshakeDone(ConnectionId id) { return listener_->OnHandshakeDone(id); }

ListenerResult CTcpServer::DeliverReceiveAvailable(ConnectionId id, int length) {
  return listener_->OnReceiveAvailable(id, length);
}

ListenerResult CTcpServer::DeliverReceive(ConnectionId id, const BYTE* data, int length) {
  return listener_->OnReceive(id, data, length);
}

ListenerResult CTcpServer::DeliverSend(ConnectionId id, const BYTE* data, int length) {
  return listener_->OnSend(id, data, length);
}

ListenerResult CTcpServer::DeliverClose(ConnectionId id, CloseOp op, int errorCode) {
  return listener_->OnClose(id, op, errorCode);
}

ListenerResult CTcpServer::DeliverShutdown() { return listener_->OnShutdown(); }
