// Values shared by the engine and its users: connection ids, states, error
// codes, close operations, send modes and the results of listener events.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

// 1-based index of a connection in the connection table; 0 is never an id.
typedef DWORD ConnectionId;

enum class ServerState : int32_t { Starting = 0, Started = 1, Stopping = 2, Stopped = 3 };

enum class ServerError : int32_t {
  Success = 0,
  IllegalState = 1,
  InvalidParameter = 2,
  CreateSocketFail = 3,
  BindSocketFail = 4,
  PrepareSocketFail = 5,
  ListenSocketFail = 6,
  CreateIocpFail = 7,
  CreateWorkerThreadFail = 8,
  CreateDetectorThreadFail = 9,
  AttachSocketFail = 10,
  ConnectServerFail = 11,
  NetworkError = 12,
  ProcessDataError = 13,
  SendDataFail = 14,
  SslNotReady = 101,
};

// The fixed text of an error code ("UNKNOWN ERROR" for any other value).
const char* ServerErrorText(ServerError code);

// The operation whose end closed a connection, as OnClose reports it.
enum CloseOp : int32_t {
  CloseOpAccept = 1,
  CloseOpSend = 3,
  CloseOpReceive = 4,
  CloseOpClose = 5,
};

enum class SendMode : int32_t { Batched = 0, Serial = 1, Direct = 2 };

// What a listener answers to an event: 0 and 1 go on, 2 refuses.
enum ListenerResult : int32_t {
  ResultOk = 0,
  ResultIgnore = 1,
  ResultError = 2,
};

// One piece of a multi-buffer send; buffers of length 0 or less are skipped.
struct SendBuffer {
  int length;
  const BYTE* data;
};
