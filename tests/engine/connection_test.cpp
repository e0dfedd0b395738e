// Connections of an engine running in this process, driven by loopback
// clients: object reuse and the graveyard, sends and the per-connection
// queries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"

namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() : server(&listener) {}

  ConnectionId AcceptClient(SOCKET* client) {
    size_t before;
    {
      std::lock_guard<std::mutex> hold(listener.mutex);
      before = listener.accepted.size();
    }
    *client = ConnectClient(server.Port());
    EXPECT_NE(*client, INVALID_SOCKET);
    EXPECT_TRUE(listener.WaitFor([&] { return listener.accepted.size() > before; }));
    std::lock_guard<std::mutex> hold(listener.mutex);
    return listener.accepted.back();
  }

  bool WaitForCloses(size_t count) {
    return listener.WaitFor([&] { return listener.closed.size() >= count; });
  }

  // The close event comes before the engine has closed the socket and put
  // the object back: waits until `resting` objects rest in the ring and
  // `buried` in the graveyard.
  bool WaitForReleases(LONG resting, LONG buried) {
    return WithinDeadline(
        [&] { return server.RestingObjectCount() == resting && server.GraveyardLength() == buried; });
  }

  RecordingListener listener;
  ObservedServer server;
};

TEST_F(ConnectionTest, ReleasedObjectRestsForTheReuseDelay) {
  server.SetReuseDelay(400);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET first, second, third;
  ConnectionId firstId = AcceptClient(&first);
  closesocket(first);
  ASSERT_TRUE(WaitForCloses(1));
  ConnectionId secondId = AcceptClient(&second);
  EXPECT_NE(server.ObjectOf(secondId), server.ObjectOf(firstId));
  ASSERT_TRUE(WaitForReleases(1, 0));
  Sleep(500);
  ConnectionId thirdId = AcceptClient(&third);
  EXPECT_EQ(server.ObjectOf(thirdId), server.ObjectOf(firstId));
  EXPECT_EQ(std::vector<ConnectionId>({firstId, secondId, thirdId}), std::vector<ConnectionId>({1, 2, 3}));
  closesocket(second);
  closesocket(third);
}

TEST_F(ConnectionTest, ReuseDelayZeroReusesAtOnceAndOldIdsStayDead) {
  server.SetReuseDelay(0);
  server.SetMaxConnectionCount(4);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET first, second;
  ConnectionId firstId = AcceptClient(&first);
  closesocket(first);
  ASSERT_TRUE(WaitForCloses(1));
  ASSERT_TRUE(WaitForReleases(1, 0));
  ConnectionId secondId = AcceptClient(&second);
  EXPECT_EQ(server.ObjectOf(secondId), server.ObjectOf(firstId));
  EXPECT_NE(secondId, firstId);
  // The old id no longer reaches the object that now serves another id.
  BYTE byte = 1;
  EXPECT_FALSE(server.Send(firstId, &byte, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
  EXPECT_FALSE(server.Disconnect(firstId, TRUE));
  PVOID extra = nullptr;
  EXPECT_FALSE(server.GetConnectionExtra(firstId, &extra));
  ASSERT_TRUE(server.Send(secondId, &byte, 1, 0));
  EXPECT_EQ(ReceiveExactly(second, 1), std::string(1, '\1'));
  closesocket(second);
}

TEST_F(ConnectionTest, FullRingSendsObjectsToTheGraveyardAndSweepsRestedOnes) {
  server.SetReuseDelay(0);  // objects are still freed only after a rest of 1 s
  server.SetSocketRingCapacity(1);
  server.SetGcThreshold(1);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET clients[3];
  for (SOCKET& client : clients) AcceptClient(&client);
  for (SOCKET client : clients) closesocket(client);
  ASSERT_TRUE(WaitForCloses(3));
  // One object in the ring, two in the graveyard: too young to be freed.
  EXPECT_TRUE(WaitForReleases(1, 2));
  Sleep(1100);
  SOCKET later[2];
  for (SOCKET& client : later) AcceptClient(&client);
  for (SOCKET client : later) closesocket(client);
  ASSERT_TRUE(WaitForCloses(5));
  // The release that overfilled it freed the two rested objects.
  EXPECT_TRUE(WaitForReleases(1, 1));
}

CTcpServer* g_sender;

ListenerResult SendThreeSmallPieces(ConnectionId id, const BYTE*, int) {
  std::string piece(100, 'p');
  for (int i = 0; i < 3; ++i) g_sender->Send(id, reinterpret_cast<const BYTE*>(piece.data()), 100, 0);
  return ResultOk;
}

TEST_F(ConnectionTest, BatchedSendsQueuedBeforeTheFlushGoOutAsOneItem) {
  server.SetWorkerThreadCount(1);
  g_sender = &server;
  listener.onReceiveAction = SendThreeSmallPieces;
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  AcceptClient(&client);
  ASSERT_EQ(send(client, "go", 2, 0), 2);
  EXPECT_EQ(ReceiveExactly(client, 300), std::string(300, 'p'));
  ASSERT_TRUE(listener.WaitFor([&] { return !listener.sendEvents.empty(); }));
  Sleep(100);
  std::lock_guard<std::mutex> hold(listener.mutex);
  EXPECT_EQ(listener.sendEvents, std::vector<int>{300});
  closesocket(client);
}

ListenerResult SendThenForceClose(ConnectionId id, const BYTE*, int) {
  std::string page(2000, 'e');
  g_sender->Send(id, reinterpret_cast<const BYTE*>(page.data()), static_cast<int>(page.size()), 0);
  g_sender->Disconnect(id, TRUE);
  return ResultOk;
}

// An error page sent and then closed from OnReceive arrives whole.
TEST_F(ConnectionTest, BytesSentBeforeAForcedCloseGoOutFirst) {
  server.SetWorkerThreadCount(4);
  g_sender = &server;
  listener.onReceiveAction = SendThenForceClose;
  ASSERT_TRUE(server.StartOnLoopback());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    SOCKET client;
    AcceptClient(&client);
    ASSERT_EQ(send(client, "go", 2, 0), 2);
    EXPECT_EQ(ReceiveExactly(client, 2001), std::string(2000, 'e'));
    closesocket(client);
  }
}

// A client that stops reading while a large reply is still being sent, and
// stays connected: once its connection is closed, the send that waited for
// the socket ends as well, and every item it held goes back to the pool.
TEST_F(ConnectionTest, ClosingAConnectionEndsTheSendThatWaitsForItsReader) {
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  int window = 1024;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof(window));
  const std::string reply(16 * 1048576, 'r');
  ASSERT_TRUE(server.Send(id, reinterpret_cast<const BYTE*>(reply.data()), static_cast<int>(reply.size()), 0));
  // The receive and a send that the socket cannot take.
  EXPECT_TRUE(WithinDeadline([&] { return server.OperationsInFlight() == 2; }));
  Sleep(500);
  EXPECT_EQ(server.OperationsInFlight(), 2);
  ASSERT_TRUE(server.Disconnect(id, TRUE));
  ASSERT_TRUE(WaitForCloses(1));
  EXPECT_TRUE(WithinDeadline([&] { return server.OperationsInFlight() == 0; }));
  closesocket(client);
}

// Sends and receives that finish as they are started skip the completion
// port: each is still reported once, whether the engine's own thread or
// another one started it.
TEST_F(ConnectionTest, ImmediateSendsAndReceivesAreReportedOnce) {
  server.SetSendMode(SendMode::Direct);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  std::string piece(1000, 'd');
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(server.Send(id, reinterpret_cast<const BYTE*>(piece.data()), 1000, 0));
  }
  EXPECT_EQ(ReceiveExactly(client, 50000), std::string(50000, 'd'));
  ASSERT_TRUE(listener.WaitFor([&] { return listener.sendEvents.size() >= 50; }));
  std::string sent;
  for (int i = 0; i < 200; ++i) {
    std::string message = std::to_string(i) + ";";
    ASSERT_EQ(send(client, message.data(), static_cast<int>(message.size()), 0), static_cast<int>(message.size()));
    sent += message;
  }
  ASSERT_TRUE(listener.WaitFor([&] { return listener.received[id].size() >= sent.size(); }));
  Sleep(100);
  std::lock_guard<std::mutex> hold(listener.mutex);
  EXPECT_EQ(listener.sendEvents, std::vector<int>(50, 1000));
  EXPECT_EQ(listener.received[id], sent);
  closesocket(client);
}

// The first receive of the ready connection asks for a forced close of the
// other one, which goes through the port, then waits until the ready
// connection's client has sent everything: each later receive finishes as it
// is started.
ObservedServer* g_server;
ConnectionId g_other;
HANDLE g_allSent;
std::atomic<bool> g_closeAsked;

ListenerResult AskForTheOthersClose(ConnectionId id, const BYTE*, int) {
  if (id == g_other || g_closeAsked.exchange(true)) return ResultOk;
  g_server->Disconnect(g_other, TRUE);
  WaitForSingleObject(g_allSent, 10000);
  return ResultOk;
}

// Served in turn: with one worker thread, a connection whose next bytes are
// always there lets the port's other completions through after at most one
// receive that finished at once, not after all of its bytes.
TEST_F(ConnectionTest, AlwaysReadyConnectionLetsThePortsOtherCompletionsThrough) {
  server.SetWorkerThreadCount(1);
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET ready, other;
  ConnectionId readyId = AcceptClient(&ready);
  g_other = AcceptClient(&other);
  g_server = &server;
  g_allSent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_closeAsked = false;
  listener.onReceiveAction = AskForTheOthersClose;
  const std::string data(65536, 'r');
  ASSERT_EQ(send(ready, data.data(), static_cast<int>(data.size()), 0), static_cast<int>(data.size()));
  SetEvent(g_allSent);
  ASSERT_TRUE(WaitForCloses(1));
  ASSERT_TRUE(listener.WaitFor([&] { return listener.received[readyId].size() == data.size(); }));
  std::lock_guard<std::mutex> hold(listener.mutex);
  int readyReceivesBefore = 0;
  for (const auto& event : listener.order) {
    if (event.first == 'c' && event.second == g_other) break;
    if (event.first == 'r' && event.second == readyId) ++readyReceivesBefore;
  }
  EXPECT_LE(readyReceivesBefore, 2);
  EXPECT_GT(listener.order.size(), 8u);
  closesocket(ready);
  closesocket(other);
  CloseHandle(g_allSent);
}

ListenerResult AnswerThree(ConnectionId, const BYTE*, int) { return static_cast<ListenerResult>(3); }

// Any answer other than ResultOk and ResultIgnore refuses the data.
TEST_F(ConnectionTest, ReceiveAnsweringThreeEndsTheConnectionAsAnError) {
  listener.onReceiveAction = AnswerThree;
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  ASSERT_EQ(send(client, "x", 1, 0), 1);
  ASSERT_TRUE(WaitForCloses(1));
  {
    std::lock_guard<std::mutex> hold(listener.mutex);
    EXPECT_EQ(listener.closed[0].id, id);
    EXPECT_EQ(listener.closed[0].op, CloseOpReceive);
    EXPECT_EQ(listener.closed[0].error, static_cast<int>(ERROR_CANCELLED));
  }
  EXPECT_EQ(ReceiveExactly(client, 1), "");
  closesocket(client);
}

TEST_F(ConnectionTest, SendAndQueryErrors) {
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  BYTE byte = 0;
  EXPECT_TRUE(server.Send(id, &byte, 0, 0));
  EXPECT_FALSE(server.SendBuffers(id, nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SendBuffer buffer = {1, &byte};
  EXPECT_FALSE(server.SendBuffers(id, &buffer, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(server.Send(id + 1, &byte, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));

  ConnectionId ids[4];
  DWORD count = 0;
  EXPECT_FALSE(server.ListIds(ids, &count));
  EXPECT_EQ(count, 1u);
  count = 0;
  EXPECT_FALSE(server.ListIds(nullptr, &count));
  EXPECT_EQ(count, 1u);
  count = 4;
  ASSERT_TRUE(server.ListIds(ids, &count));
  EXPECT_EQ(ids[0], id);

  char address[16];
  int length = 4;
  USHORT port = 0;
  EXPECT_FALSE(server.GetRemoteAddress(id, address, &length, &port));
  EXPECT_EQ(length, 10);
  length = sizeof(address);
  ASSERT_TRUE(server.GetRemoteAddress(id, address, &length, &port));
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(length, 10);
  length = sizeof(address);
  ASSERT_TRUE(server.GetLocalAddress(id, address, &length, &port));
  EXPECT_EQ(port, server.Port());

  DWORD milliseconds = 0;
  EXPECT_TRUE(server.ConnectedTime(id, &milliseconds));
  EXPECT_TRUE(server.IdleTime(id, &milliseconds));
  EXPECT_FALSE(server.DisconnectSilenceConnections(0x40000000u, FALSE));
  EXPECT_FALSE(server.DisconnectSilenceConnections(0xFFFFFFFFu, FALSE));
  server.SetTrackIdle(FALSE);
  EXPECT_FALSE(server.IdleTime(id, &milliseconds));
  EXPECT_FALSE(server.DisconnectSilenceConnections(0, FALSE));
  server.SetTrackIdle(TRUE);
  EXPECT_TRUE(server.DisconnectLong(60000, TRUE));
  EXPECT_EQ(server.GetConnectionCount(), 1u);

  EXPECT_TRUE(server.DisconnectSilenceConnections(0, TRUE));
  ASSERT_TRUE(WaitForCloses(1));
  EXPECT_FALSE(server.Send(id, &byte, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
  int pending = 0;
  EXPECT_FALSE(server.GetPendingDataLength(id, &pending));
  EXPECT_FALSE(server.ConnectedTime(id, &milliseconds));
  closesocket(client);
}

TEST_F(ConnectionTest, ConcurrentDisconnectsRaiseOneClose) {
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back([&] { server.Disconnect(id, TRUE); });
  closesocket(client);
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(WaitForCloses(1));
  Sleep(300);
  std::lock_guard<std::mutex> hold(listener.mutex);
  ASSERT_EQ(listener.closed.size(), 1u);
  EXPECT_EQ(listener.closed[0].id, id);
  EXPECT_EQ(listener.closed[0].op, CloseOpClose);
}

std::string WriteTempFile(const char* name, size_t size) {
  char directory[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  std::string path = std::string(directory) + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 253);
  std::fwrite(bytes.data(), 1, size, file);
  std::fclose(file);
  return path;
}

TEST_F(ConnectionTest, SendFileLimits) {
  ASSERT_TRUE(server.StartOnLoopback());
  SOCKET client;
  ConnectionId id = AcceptClient(&client);
  std::string empty = WriteTempFile("engine_empty.bin", 0);
  EXPECT_FALSE(server.SendFile(id, empty.c_str(), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  std::string largest = WriteTempFile("engine_largest.bin", 0x3FFFFF);
  BYTE headByte = 'H';
  SendBuffer head = {1, &headByte};
  EXPECT_FALSE(server.SendFile(id, largest.c_str(), &head, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_FALSE(server.SendFile(id, "Z:\\no\\such\\file.bin", nullptr, nullptr));
  ASSERT_TRUE(server.SendFile(id, largest.c_str(), nullptr, nullptr));
  std::string received = ReceiveExactly(client, 0x3FFFFF);
  ASSERT_EQ(received.size(), 0x3FFFFFu);
  for (size_t i = 0; i < received.size(); i += 4093) ASSERT_EQ(static_cast<BYTE>(received[i]), i % 253) << i;
  closesocket(client);
  DeleteFileA(empty.c_str());
  DeleteFileA(largest.c_str());
}

}  // namespace
