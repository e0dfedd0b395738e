// An engine started in the test process on a loopback port, with a listener
// that records its events, and blocking client sockets to drive it.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/tcp_server.h"

// One OnClose call as recorded: the connection, the close operation and the error code passed with
// it.
struct RecordedClose {
  ConnectionId id;
  CloseOp op;
  int error;
};

class RecordingListener : public C_VE_ServerListener {
 public:
  ListenerResult OnAccept(ConnectionId id, SOCKET) override {
    // Each callback records its event through Note, so the listener state changes only under the
    // mutex and every waiter is woken.
    Note([&] { accepted.push_back(id); });
    return ResultOk;
  }
  ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) override {
    Note([&] {
      received[id].append(reinterpret_cast<const char*>(data), length);
      order.push_back({'r', id});
    });
    // A test can set onReceiveAction to choose the result returned for each receive; when it is
    // unset, every receive is answered with ResultOk.
    return onReceiveAction ? onReceiveAction(id, data, length) : ResultOk;
  }
  ListenerResult OnSend(ConnectionId id, const BYTE*, int length) override {
    Note([&] {
      sendEvents.push_back(length);
      order.push_back({'s', id});
    });
    return ResultOk;
  }
  ListenerResult OnClose(ConnectionId id, CloseOp op, int error) override {
    Note([&] {
      closed.push_back({id, op, error});
      order.push_back({'c', id});
    });
    return ResultOk;
  }
  ListenerResult OnShutdown() override {
    Note([&] { ++shutdowns; });
    return ResultOk;
  }

  template <typename Test>
  bool WaitFor(Test test, int milliseconds = 10000) {
    std::unique_lock<std::mutex> hold(mutex);
    // The wait ends as soon as the test holds under the lock or after the timeout, returning
    // whether the test holds at that point.
    return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), test);
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ConnectionId> accepted;
  std::map<ConnectionId, std::string> received;
  std::vector<int> sendEvents;
  // Receive ('r'), send ('s') and close ('c') events in the order they were raised.
  std::vector<std::pair<char, ConnectionId>> order;
  std::vector<RecordedClose> closed;
  int shutdowns = 0;
  // This is a plain function pointer, so a test can install only a non-capturing function.
  ListenerResult (*onReceiveAction)(ConnectionId, const BYTE*, int) = nullptr;

 private:
  template <typename Change>
  void Note(Change change) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      change();
    }
    // All waiters are notified after the lock is released, so a woken WaitFor does not block
    // straight away on the mutex.
    changed.notify_all();
  }
};

// Records which socket object each accepted connection got.
class ObservedServer : public CTcpServer {
 public:
  explicit ObservedServer(IServerListener* listener) : CTcpServer(listener) {
    // Two workers and four accept sockets keep each test server small.
    SetWorkerThreadCount(2);
    SetAcceptSocketCount(4);
  }
  // Stop runs on destruction, so a test that returns early still shuts its server down.
  ~ObservedServer() override { Stop(); }

  // Port 0 lets the system pick a free loopback port; Port() reads back which one was chosen.
  BOOL StartOnLoopback() { return Start("127.0.0.1", 0); }
  USHORT Port() {
    char address[16];
    int length = sizeof(address);
    USHORT port = 0;
    GetListenAddress(address, &length, &port);
    return port;
  }
  SocketObject* ObjectOf(ConnectionId id) {
    std::lock_guard<std::mutex> hold(objectsLock_);
    // An id that was never accepted gets a null entry added by operator[] and returns nullptr.
    return objects_[id];
  }
  using CTcpServer::GraveyardLength;
  using CTcpServer::RestingObjectCount;
  using CTcpServer::OperationsInFlight;

 protected:
  ListenerResult RaiseAccept(SocketObject* object) override {
    {
      std::lock_guard<std::mutex> hold(objectsLock_);
      // The object is recorded before the listener hears of the accept, so ObjectOf can already
      // find it inside OnAccept.
      objects_[object->connectionId] = object;
    }
    return CTcpServer::RaiseAccept(object);
  }

 private:
  std::mutex objectsLock_;
  std::map<ConnectionId, SocketObject*> objects_;
};

inline SOCKET ConnectClient(USHORT port) {
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(client);
    return INVALID_SOCKET;
  }
  // A 10 s receive timeout makes a missing reply end recv with an error instead of hanging the
  // test.
  DWORD timeout = 10000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  return client;
}

inline std::string ReceiveExactly(SOCKET client, size_t length) {
  std::string data;
  char buffer[65536];
  while (data.size() < length) {
    // Each read asks only for the bytes still missing, up to the 64 KB buffer.
    int got = recv(client, buffer, static_cast<int>(std::min(sizeof(buffer), length - data.size())), 0);
    // Close, timeout or error stops the loop, so the result can be shorter than the requested
    // length.
    if (got <= 0) break;
    data.append(buffer, got);
  }
  return data;
}

// True once the condition holds, false after 30 s.
inline bool WithinDeadline(const std::function<bool()>& condition) {
  // Subtracting unsigned tick counts still gives the right elapsed time when GetTickCount wraps
  // around.
  for (DWORD started = GetTickCount(); GetTickCount() - started < 30000; Sleep(20)) {
    if (condition()) return true;
  }
  // The condition is checked once more after the deadline, so a condition that became true during
  // the last sleep still counts.
  return condition();
}
