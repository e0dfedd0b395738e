#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_harness.h"
#include "engine/flat_interface.h"

namespace {

TEST(ServerErrorText, FixedTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "SUCCESS"},
      {1, "Illegal State"},
      {2, "Invalid Parameter"},
      {3, "Create SOCKET Fail"},
      {4, "Bind SOCKET Fail"},
      {5, "Prepare SOCKET Fail"},
      {6, "Listen SOCKET Fail"},
      {7, "Create IOCP Fail"},
      {8, "Create Worker Thread Fail"},
      {9, "Create Detector Thread Fail"},
      {10, "Attach SOCKET to IOCP Fail"},
      {11, "Connect to Server Fail"},
      {12, "Network Error"},
      {13, "Process Data Error"},
      {14, "Send Data Fail"},
      {101, "SSL environment not ready"},
      {15, "UNKNOWN ERROR"},
      {100, "UNKNOWN ERROR"},
      {102, "UNKNOWN ERROR"},
      {-1, "UNKNOWN ERROR"},
      {-2147483647 - 1, "UNKNOWN ERROR"},
  };
  // The gaps at 15 to 100 and at 102, the negative codes and the lowest int all map to "UNKNOWN
  // ERROR".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(ServerErrorText(static_cast<ServerError>(c.code)), c.text);
  }
}

TEST(DefaultWorkerThreadCount, TwicePlusTwoUpTo500) {
  struct Case {
    DWORD processors;
    DWORD workers;
  } cases[] = {{1, 4}, {4, 10}, {8, 18}, {248, 498}, {249, 500}, {250, 500}, {1024, 500}, {0x80000000u, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(DefaultWorkerThreadCount(c.processors), c.workers);
  }
}

TEST(TcpServer, NewObjectDefaults) {
  C_VE_ServerListener listener;
  CTcpServer server(&listener);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(server.GetState(), ServerState::Stopped);
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(server.GetLastErrorCode(), ServerError::Success);
  EXPECT_STREQ(server.GetLastErrorDesc(), "SUCCESS");
  EXPECT_EQ(server.GetSendMode(), SendMode::Batched);
  EXPECT_EQ(server.GetMaxConnectionCount(), 10000u);
  EXPECT_EQ(server.GetWorkerThreadCount(), DefaultWorkerThreadCount(info.dwNumberOfProcessors));
  EXPECT_EQ(server.GetListenBacklog(), 0x7FFFFFFFu);
  EXPECT_EQ(server.GetAcceptSocketCount(), 300u);
  EXPECT_EQ(server.GetItemBufferSize(), info.dwPageSize);
  EXPECT_EQ(server.GetReuseDelay(), 10000u);
  EXPECT_EQ(server.GetGcThreshold(), 150u);
  EXPECT_EQ(server.GetBufferPoolSize(), 300u);
  EXPECT_EQ(server.GetSocketRingCapacity(), 600u);
  EXPECT_EQ(server.GetBufferRingCapacity(), 1200u);
  EXPECT_EQ(server.GetTcpKeepAliveTime(), 30000u);
  EXPECT_EQ(server.GetTcpKeepAliveInterval(), 10000u);
  EXPECT_TRUE(server.GetTrackIdle());
  // Stop on a server that never started returns false.
  EXPECT_FALSE(server.Stop());
}

TEST(TcpServer, SettingsValidation) {
  using Setting = std::function<void(CTcpServer&)>;
  struct Case {
    const char* name;
    Setting apply;
    bool valid;
  } cases[] = {
      {"send mode -1", [](CTcpServer& s) { s.SetSendMode(static_cast<SendMode>(-1)); }, false},
      {"send mode 3", [](CTcpServer& s) { s.SetSendMode(static_cast<SendMode>(3)); }, false},
      {"send mode 2", [](CTcpServer& s) { s.SetSendMode(SendMode::Direct); }, true},
      {"max connections 0", [](CTcpServer& s) { s.SetMaxConnectionCount(0); }, false},
      {"max connections negative", [](CTcpServer& s) { s.SetMaxConnectionCount(0x80000000u); }, false},
      {"workers 0", [](CTcpServer& s) { s.SetWorkerThreadCount(0); }, false},
      {"workers 501", [](CTcpServer& s) { s.SetWorkerThreadCount(501); }, false},
      {"workers 1", [](CTcpServer& s) { s.SetWorkerThreadCount(1); }, true},
      {"backlog 0", [](CTcpServer& s) { s.SetListenBacklog(0); }, false},
      {"accepts 0", [](CTcpServer& s) { s.SetAcceptSocketCount(0); }, false},
      {"item size 63", [](CTcpServer& s) { s.SetItemBufferSize(63); }, false},
      {"item size 64", [](CTcpServer& s) { s.SetItemBufferSize(64); }, true},
      {"reuse delay negative", [](CTcpServer& s) { s.SetReuseDelay(0xFFFFFFFFu); }, false},
      {"reuse delay 0", [](CTcpServer& s) { s.SetReuseDelay(0); }, true},
      {"gc threshold negative", [](CTcpServer& s) { s.SetGcThreshold(0xFFFFFFFFu); }, false},
      {"pool size negative", [](CTcpServer& s) { s.SetBufferPoolSize(0xFFFFFFFFu); }, false},
      {"socket ring below gc threshold", [](CTcpServer& s) { s.SetSocketRingCapacity(149); }, false},
      {"socket ring equal to gc threshold", [](CTcpServer& s) { s.SetSocketRingCapacity(150); }, true},
      {"buffer ring below pool size", [](CTcpServer& s) { s.SetBufferRingCapacity(299); }, false},
      {"keep-alive time 999", [](CTcpServer& s) { s.SetTcpKeepAliveTime(999); }, false},
      {"keep-alive time 0", [](CTcpServer& s) { s.SetTcpKeepAliveTime(0); }, true},
      {"keep-alive time 1000", [](CTcpServer& s) { s.SetTcpKeepAliveTime(1000); }, true},
      {"keep-alive interval 1", [](CTcpServer& s) { s.SetTcpKeepAliveInterval(1); }, false},
      {"keep-alive interval 0", [](CTcpServer& s) { s.SetTcpKeepAliveInterval(0); }, true},
  };
  // Each case gets its own listener and server, so a value rejected in one case cannot carry over
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C_VE_ServerListener listener;
    ObservedServer server(&listener);
    c.apply(server);
    EXPECT_EQ(server.StartOnLoopback(), c.valid);
    if (c.valid) {
      EXPECT_EQ(server.GetState(), ServerState::Started);
      EXPECT_TRUE(server.Stop());
    } else {
      EXPECT_EQ(server.GetLastErrorCode(), ServerError::InvalidParameter);
    }
    // Whether the start succeeded or failed, the server ends in the Stopped state.
    EXPECT_EQ(server.GetState(), ServerState::Stopped);
  }
}

TEST(TcpServer, StartTwiceAndStopTwice) {
  RecordingListener listener;
  C_VE_ServerListener* base = &listener;
  CTcpServer server(base);
  server.SetWorkerThreadCount(2);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  // While started, the server keeps its default 300 accepts outstanding, and stopping brings the
  // count back to zero.
  EXPECT_EQ(server.OutstandingAccepts(), 300);
  EXPECT_FALSE(server.Start("127.0.0.1", 0));
  EXPECT_EQ(server.GetLastErrorCode(), ServerError::IllegalState);
  EXPECT_EQ(server.GetState(), ServerState::Started);
  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(listener.shutdowns, 1);
  EXPECT_EQ(server.OutstandingAccepts(), 0);
  EXPECT_FALSE(server.Stop());
  // The second Stop fails and does not raise OnShutdown again.
  EXPECT_EQ(listener.shutdowns, 1);
  // The last error stays after a successful start.
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  // A successful start leaves the earlier IllegalState error in place.
  EXPECT_EQ(server.GetLastErrorCode(), ServerError::IllegalState);
  EXPECT_TRUE(server.Stop());
}

TEST(FlatInterface, HandleReachesItsServer) {
  VE_ListenerHandle listener = Create_VE_TcpServerListener();
  VE_ServerHandle server = Create_VE_TcpServer(listener);
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(VE_Server_GetLastErrorDesc(server), "SUCCESS");
  VE_Server_SetWorkerThreadCount(server, 3);
  VE_TcpServer_SetAcceptSocketCount(server, 5);
  EXPECT_EQ(VE_ServerOf(server)->GetWorkerThreadCount(), 3u);
  EXPECT_EQ(VE_ServerOf(server)->GetAcceptSocketCount(), 5u);
  EXPECT_EQ(static_cast<CTcpServer*>(static_cast<C_VE_TcpServer*>(server)), VE_ServerOf(server));
  // An empty address gets through validation and fails at bind.
  EXPECT_FALSE(VE_Server_Start(server, "", 0));
  EXPECT_STREQ(VE_Server_GetLastErrorDesc(server), "Bind SOCKET Fail");
  ASSERT_TRUE(VE_Server_Start(server, "127.0.0.1", 0));
  char address[16];
  int length = 4;
  USHORT port = 0;
  EXPECT_FALSE(VE_Server_GetListenAddress(server, address, &length, &port));
  EXPECT_EQ(length, 10);
  length = sizeof(address);
  ASSERT_TRUE(VE_Server_GetListenAddress(server, address, &length, &port));
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_NE(port, 0);
  // The server is deleted before the listener it was built with.
  delete server;
  delete listener;
}

// A listener with no callbacks answers ResultIgnore: the engine accepts and
// keeps receiving.
TEST(FlatInterface, EmptyListenerIgnoresEverything) {
  C_VE_ServerListener listener;
  // A default C_VE_ServerListener answers ResultIgnore to each callback checked here.
  EXPECT_EQ(listener.OnAccept(1, INVALID_SOCKET), ResultIgnore);
  EXPECT_EQ(listener.OnReceive(1, nullptr, 0), ResultIgnore);
  EXPECT_EQ(listener.OnClose(1, CloseOpClose, 0), ResultIgnore);
  EXPECT_EQ(listener.OnListenReady(INVALID_SOCKET), ResultIgnore);
  ObservedServer server(&listener);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client = ConnectClient(server.Port());
  ASSERT_NE(client, INVALID_SOCKET);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(send(client, "data", 4, 0), 4);
  Sleep(200);
  // After 200 ms, the connection is still counted: ignored receives did not close it.
  EXPECT_EQ(server.GetConnectionCount(), 1u);
  closesocket(client);
}

}  // namespace
