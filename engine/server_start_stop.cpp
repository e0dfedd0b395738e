// Start and Stop of the server object.
#include "engine/tcp_server.h"

#include <mmsystem.h>
#include <mstcpip.h>

#include <algorithm>
#include <vector>

namespace {

// An event that is never signalled: pauses wait on it while still handling
// the calling thread's window messages.
HANDLE PauseEvent() {
  // Made on first use and kept for the life of the process; manual-reset and never set, so a wait
  // on it ends only by timeout or input.
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Pumps the thread's window messages whenever input arrives and recomputes the remaining time from
// the start, so pumping does not stretch the pause; a timeout or failed wait ends it.
void Pause(DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    HANDLE event = PauseEvent();
    DWORD result = MsgWaitForMultipleObjectsEx(1, &event, milliseconds - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result != WAIT_OBJECT_0 + 1) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

SOCKET CreateStreamSocket() {
  SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // Child processes (CGI programs, FastCGI applications) must never hold a
  // connection of ours open.
  if (socket != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  return socket;
}

// Loads a Winsock extension function for this socket into the pointer at function; false if the
// provider lacks it.
bool FetchExtension(SOCKET socket, GUID guid, void* function) {
  DWORD bytes = 0;
  return WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof(guid), function, sizeof(void*), &bytes,
                  nullptr, nullptr) == 0;
}

// A layered provider that hands out handles of its own would never see a
// completion the port skips: skipping is safe only when every IPv4 TCP
// provider gives out the system's own socket handles.
bool TcpProvidersHandOutSystemHandles() {
  int protocols[] = {IPPROTO_TCP, 0};
  DWORD size = 0;
  // The first call, with no buffer, must fail with WSAENOBUFS to report the size needed; any other
  // outcome counts as no.
  if (WSAEnumProtocolsW(protocols, nullptr, &size) != SOCKET_ERROR || WSAGetLastError() != WSAENOBUFS) return false;
  std::vector<WSAPROTOCOL_INFOW> providers(size / sizeof(WSAPROTOCOL_INFOW) + 1);
  size = static_cast<DWORD>(providers.size() * sizeof(WSAPROTOCOL_INFOW));
  int count = WSAEnumProtocolsW(protocols, providers.data(), &size);
  if (count == SOCKET_ERROR) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (providers[i].iAddressFamily != AF_INET || providers[i].iSocketType != SOCK_STREAM) continue;
    if (!(providers[i].dwServiceFlags1 & XP1_IFS_HANDLES)) return false;
    found = true;
  }
  // With no IPv4 stream provider found, the answer is false.
  return found;
}

}  // namespace

// Records why Start failed and tears down what was made; Stop proceeds because the state is
// Starting, neither Stopped nor Stopping.
BOOL CTcpServer::FailStart(ServerError error) {
  lastError_ = error;
  Stop();
  return FALSE;
}

BOOL CTcpServer::Start(LPCSTR bindAddress, USHORT port) {
  // Settings are checked before the state changes, so bad settings leave a stopped server
  // untouched.
  if (!ValidateSettings()) return FALSE;
  startStopLock_.Acquire();
  if (state_.load() != ServerState::Stopped) {
    lastError_ = ServerError::IllegalState;
    startStopLock_.Release();
    return FALSE;
  }
  // Starting is set under the lock, so a second Start arriving now fails with IllegalState.
  state_.store(ServerState::Starting);
  startStopLock_.Release();

  ApplyPoolSettings();
  listenSocket_ = CreateStreamSocket();
  if (listenSocket_ == INVALID_SOCKET) return FailStart(ServerError::CreateSocketFail);

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // A null or empty address also yields INADDR_NONE and fails the check below.
  address.sin_addr.s_addr = (bindAddress && *bindAddress) ? inet_addr(bindAddress) : INADDR_NONE;
  // The system would bind 255.255.255.255; no local interface has it.
  if (address.sin_addr.s_addr == INADDR_NONE) return FailStart(ServerError::BindSocketFail);

  // Keep-alive is set on the listening socket only when both times are nonzero; a failure here is
  // ignored.
  if (tcpKeepAliveTime_ != 0 && tcpKeepAliveInterval_ != 0) {
    tcp_keepalive values = {1, tcpKeepAliveTime_, tcpKeepAliveInterval_};
    DWORD bytes = 0;
    WSAIoctl(listenSocket_, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &bytes, nullptr, nullptr);
  }
  if (bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return FailStart(ServerError::BindSocketFail);
  }
  if (RaiseListenReady(listenSocket_) == ResultError) return FailStart(ServerError::PrepareSocketFail);
  if (listen(listenSocket_, static_cast<int>(listenBacklog_)) != 0) return FailStart(ServerError::ListenSocketFail);
  // Kept for GetListenAddress: asking the socket is a system round trip, and
  // the server variables ask for it with every plug-in request.
  int addressSize = sizeof(listenAddress_);
  if (getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&listenAddress_), &addressSize) != 0) {
    return FailStart(ServerError::ListenSocketFail);
  }

  GUID acceptGuid = WSAID_ACCEPTEX;
  GUID addressesGuid = WSAID_GETACCEPTEXSOCKADDRS;
  GUID disconnectGuid = WSAID_DISCONNECTEX;
  bool fetched = FetchExtension(listenSocket_, acceptGuid, &acceptEx_) &&
                 FetchExtension(listenSocket_, addressesGuid, &getAcceptExSockaddrs_) &&
                 FetchExtension(listenSocket_, disconnectGuid, &disconnectEx_);
  if (!fetched || !acceptEx_ || !getAcceptExSockaddrs_ || !disconnectEx_) {
    return FailStart(ServerError::ListenSocketFail);
  }

  skipPortOnSuccess_ = TcpProvidersHandOutSystemHandles();
  completionPort_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  if (!completionPort_) return FailStart(ServerError::CreateIocpFail);
  // Workers exist before any accept command is posted, so the port has readers when the first one
  // arrives.
  for (DWORD i = 0; i < workerThreadCount_; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
    if (!thread) return FailStart(ServerError::CreateWorkerThreadFail);
    workerThreads_.push_back(thread);
  }
  // The listening socket's own value is its key, while accept commands use key 0 and connection
  // commands the connection id.
  if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(listenSocket_), completionPort_,
                              static_cast<ULONG_PTR>(listenSocket_), 0)) {
    return FailStart(ServerError::AttachSocketFail);
  }
  // The count is raised first and lowered for each post that fails, so Stop's wait for outstanding
  // accepts cannot hang on a command never queued.
  outstandingAccepts_.store(static_cast<LONG>(acceptSocketCount_));
  for (DWORD i = 0; i < acceptSocketCount_; ++i) {
    if (!PostQueuedCompletionStatus(completionPort_, static_cast<DWORD>(CommandAccept), 0, nullptr)) {
      outstandingAccepts_.fetch_sub(1);
    }
  }
  state_.store(ServerState::Started);
  return TRUE;
}

BOOL CTcpServer::Stop() {
  // Checked once without the lock so stopping a stopped server is cheap, then again under it.
  if (state_.load() == ServerState::Stopped) return FALSE;
  startStopLock_.Acquire();
  ServerState state = state_.load();
  if (state == ServerState::Stopped) {
    startStopLock_.Release();
    return FALSE;
  }
  // A second caller during Stop waits for it to finish yet still reports failure; holding
  // startStopLock_ meanwhile is harmless because the first Stop never takes it again.
  if (state == ServerState::Stopping) {
    while (state_.load() != ServerState::Stopped) Sleep(30);
    lastError_ = ServerError::IllegalState;
    startStopLock_.Release();
    return FALSE;
  }
  state_.store(ServerState::Stopping);
  startStopLock_.Release();

  // Closing under the exclusive lock keeps GetListenAddress, which reads under the shared lock,
  // from reporting a closed socket.
  AcquireSRWLockExclusive(&listenLock_);
  if (listenSocket_ != INVALID_SOCKET) closesocket(listenSocket_);
  listenSocket_ = INVALID_SOCKET;
  ReleaseSRWLockExclusive(&listenLock_);
  Pause(150);
  while (outstandingAccepts_.load() > 0) Pause(100);

  // A connection whose accept was still under way when the ids were copied
  // is caught by a later pass.
  ForceDisconnectAll();
  // Waits in 100 ms steps until the table is empty, repeating the forced disconnect every tenth
  // round, about once a second.
  for (int rounds = 1; connectionTable_.GetConnectionCount() > 0; ++rounds) {
    Pause(100);
    if (rounds % 10 == 0) ForceDisconnectAll();
  }
  // Let the completions of the closed sockets arrive before the workers go.
  for (int waited = 0; operationsInFlight_.load() > 0 && waited < 5000; waited += 10) Sleep(10);

  for (size_t i = 0; i < workerThreads_.size(); ++i) PostCommand(CommandExit, 0);
  // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles, so workers are waited for
  // in batches: 100 workers give batches of 64 and 36.
  for (size_t first = 0; first < workerThreads_.size(); first += MAXIMUM_WAIT_OBJECTS) {
    DWORD batch = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, workerThreads_.size() - first));
    WaitForMultipleObjects(batch, &workerThreads_[first], TRUE, INFINITE);
    for (DWORD i = 0; i < batch; ++i) CloseHandle(workerThreads_[first + i]);
  }
  workerThreads_.clear();

  // Teardown starts only after every worker thread has ended, so no worker can touch the table,
  // pools or port.
  connectionTable_.Clear();
  RaiseShutdown();
  FreeIdleObjects();
  SweepGraveyard(true);
  bufferPool_.Clear();
  if (completionPort_) CloseHandle(completionPort_);
  completionPort_ = nullptr;
  ResetState();
  return TRUE;
}

void CTcpServer::ForceDisconnectAll() {
  for (uint32_t index : connectionTable_.CopyLiveIndexes()) Disconnect(index + 1, TRUE);
}

// A failed post is ignored.
void CTcpServer::PostCommand(int32_t command, ULONG_PTR key) {
  PostQueuedCompletionStatus(completionPort_, static_cast<DWORD>(command), key, nullptr);
}
