// The TCP server on the loopback address: serving, limits and the send queue.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uVmTcpServer.h"

using namespace vm;

namespace {

// How long a test or its server waits for bytes it expects: generous, so that a loaded
// machine fails nothing; a read ends as soon as the bytes (or the close) are there.
constexpr int kReadWaitS = 60;

int ConnectLoopback(uint16_t aPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{kReadWaitS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

std::string ReadSome(int aFd) {
  char buffer[256];
  ssize_t got = ::recv(aFd, buffer, sizeof(buffer), 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Echoes every read back until the peer closes.
void Echo(TVmTcpConnection& aConnection) {
  char buffer[256];
  for (;;) {
    ptrdiff_t got = aConnection.Read(buffer, sizeof(buffer), kReadWaitS * 1000);
    if (got <= 0) return;
    if (!aConnection.Write(buffer, static_cast<size_t>(got))) return;
  }
}

}  // namespace

TEST(TcpServer, EchoesAndReportsThePeer) {
  std::mutex lock;
  std::string peer;
  TVmTcpServer server([&](TVmTcpConnection& c) {
    {
      std::lock_guard<std::mutex> guard(lock);
      peer = c.PeerAddress();
    }
    Echo(c);
  });
  server.Start("127.0.0.1", 0);
  ASSERT_TRUE(server.Active());
  ASSERT_NE(server.Port(), 0);
  int fd = ConnectLoopback(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
  EXPECT_EQ(ReadSome(fd), "hello");
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(peer, "127.0.0.1");
  }
  server.Stop();
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(ReadSome(fd), "");  // the server closed the connection
  ::close(fd);
}

TEST(TcpServer, PortInUseAndBadAddressRaise) {
  TVmTcpServer first(Echo);
  first.Start("127.0.0.1", 0);
  TVmTcpServer second(Echo);
  EXPECT_THROW(second.Start("127.0.0.1", first.Port()), EVmSocketError);
  EXPECT_FALSE(second.Active());
  EXPECT_THROW(second.Start("300.1.2.3", 0), EVmSocketError);
}

namespace {

// Echoes after the peer's first byte "h" (its handshake), which marks the connection
// established; a connection that never sends it stays pending.
void EchoAfterHandshake(TVmTcpConnection& aConnection) {
  char first = 0;
  if (aConnection.Read(&first, 1, kReadWaitS * 1000) != 1 || first != 'h') return;
  aConnection.MarkEstablished();
  ASSERT_TRUE(aConnection.Write("ok", 2));
  Echo(aConnection);
}

// A loopback connection from the source address aFrom (127.0.0.x).
int ConnectFrom(const char* aFrom, uint16_t aPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, aFrom, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{kReadWaitS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

// Connects from aFrom and completes the handshake; -1 when the server refused.
int Established(const char* aFrom, uint16_t aPort) {
  int fd = ConnectFrom(aFrom, aPort);
  if (fd < 0) return -1;
  if (::send(fd, "h", 1, MSG_NOSIGNAL) != 1 || ReadSome(fd) != "ok") {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct TLimitServer {
  std::mutex Lock;
  std::vector<std::string> Lines;
  TVmTcpServer Server;
  explicit TLimitServer(TVmTcpLimits aLimits, TVmTcpServer::TAgeClock aClock = nullptr)
      : Server(
            EchoAfterHandshake, aLimits,
            [this](TVmNetLogLevel, const std::string& s) {
              std::lock_guard<std::mutex> guard(Lock);
              Lines.push_back(s);
            },
            std::move(aClock)) {
    Server.Start("127.0.0.1", 0);
  }
  std::string Log() {
    std::lock_guard<std::mutex> guard(Lock);
    std::string all;
    for (const auto& line : Lines) all += line + "\n";
    return all;
  }
};

}  // namespace

// Over a limit, a connection gets the refusal answer, is closed, and the log names
// its address; the connections that hold their places go on being served.
TEST(TcpServer, ConnectionLimitsInAllAndPerAddress) {
  TVmTcpLimits limits;
  limits.MaxConnections = 3;
  limits.MaxConnectionsPerAddress = 2;
  limits.RefusalAnswer = "busy\r\n";
  TLimitServer s(limits);
  const uint16_t port = s.Server.Port();
  std::vector<int> open;
  for (const char* from : {"127.0.0.2", "127.0.0.2"}) {
    open.push_back(Established(from, port));
    ASSERT_GE(open.back(), 0) << from;
  }
  // A third from the same address: refused with the answer, then closed.
  int refused = ConnectFrom("127.0.0.2", port);
  ASSERT_GE(refused, 0);
  ::send(refused, "h", 1, MSG_NOSIGNAL);
  EXPECT_EQ(ReadSome(refused), "busy\r\n");
  EXPECT_EQ(ReadSome(refused), "");
  ::close(refused);
  // Another address still gets in, up to the limit in all.
  open.push_back(Established("127.0.0.3", port));
  ASSERT_GE(open.back(), 0);
  EXPECT_EQ(s.Server.ConnectionCount(), 3u);
  refused = ConnectFrom("127.0.0.4", port);
  EXPECT_EQ(ReadSome(refused), "busy\r\n");
  ::close(refused);
  for (int fd : open) {
    ASSERT_EQ(::send(fd, "x", 1, 0), 1);
    EXPECT_EQ(ReadSome(fd), "x");
  }
  // A place that comes free is taken again.
  ::close(open[0]);
  open.erase(open.begin());
  int again = -1;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kReadWaitS);
       again < 0 && std::chrono::steady_clock::now() < end;) {
    again = Established("127.0.0.2", port);
    if (again < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(again, 0);
  open.push_back(again);
  for (int fd : open) ::close(fd);
  s.Server.Stop();
  const std::string log = s.Log();
  EXPECT_NE(log.find("Refused a connection from 127.0.0.2: 2 connections from that address are open"),
            std::string::npos) << log;
}

// Connections that never complete their handshake hold no place against a client
// that does: once they have had their time, the oldest gives its place up. The
// connections age on a clock moved by hand, so that a loaded machine cannot make
// them old before the test means them to be.
TEST(TcpServer, PendingHandshakesGiveTheirPlaceUpToNewConnections) {
  std::atomic<int64_t> nowMs{1000000};
  const auto clock = [&nowMs] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
  TVmTcpLimits limits;
  limits.MaxConnections = 4;
  limits.MaxConnectionsPerAddress = 4;
  limits.EvictPendingAfterMs = 1000;
  limits.RefusalAnswer = "busy";
  TLimitServer s(limits, clock);
  const uint16_t port = s.Server.Port();
  int waiting = Established("127.0.0.2", port);  // a client waiting quietly for results
  ASSERT_GE(waiting, 0);
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) stalled.push_back(ConnectFrom("127.0.0.2", port));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadWaitS);
  while (s.Server.ConnectionCount() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(s.Server.ConnectionCount(), 4u);
  // Too young to give way, up to the last millisecond: refused.
  for (int64_t age : {0, 999}) {
    nowMs = 1000000 + age;
    int early = ConnectFrom("127.0.0.3", port);
    EXPECT_EQ(ReadSome(early), "busy") << age;
    ::close(early);
  }
  EXPECT_EQ(s.Server.ConnectionCount(), 4u);
  // Once the oldest has had its time, a new connection takes its place, and so on.
  nowMs = 1000000 + 1000;
  for (int i = 0; i < 3; ++i) {
    const int fd = Established("127.0.0.3", port);
    EXPECT_GE(fd, 0) << i;
    ::close(fd);
  }
  EXPECT_EQ(ReadSome(stalled[0]), "");  // the oldest stalled one was dropped
  // The waiting client kept its place through all this.
  ASSERT_EQ(::send(waiting, "y", 1, 0), 1);
  EXPECT_EQ(ReadSome(waiting), "y");
  for (int fd : stalled) ::close(fd);
  ::close(waiting);
  s.Server.Stop();
  EXPECT_NE(s.Log().find("Dropped a connection from 127.0.0.2 that had not completed its handshake after 1000 ms"),
            std::string::npos) << s.Log();
}

TEST(TcpConnection, SendQueueIsBoundedAndAnOverflowEndsTheConnection) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  TVmTcpLimits limits;
  limits.MaxQueuedItems = 2;
  limits.MaxQueuedBytes = 10;
  TVmTcpConnection connection(pair[0], "local", 0, limits);
  auto item = [](const char* s) { return std::make_shared<const std::string>(s); };
  EXPECT_TRUE(connection.Enqueue(item("one")));
  EXPECT_EQ(connection.Wait(0), TVmTcpConnection::TWait::wWoken);
  EXPECT_TRUE(connection.Enqueue(item("two")));
  EXPECT_EQ(connection.QueuedItems(), 2u);
  ASSERT_TRUE(connection.FlushQueue());
  char buffer[16];
  ASSERT_EQ(::recv(pair[1], buffer, sizeof(buffer), 0), 6);
  EXPECT_EQ(std::string(buffer, 6), "onetwo");

  EXPECT_TRUE(connection.Enqueue(item("eleven byte")));  // one item of any size fits an empty queue
  ASSERT_TRUE(connection.FlushQueue());
  ASSERT_EQ(::recv(pair[1], buffer, sizeof(buffer), 0), 11);
  EXPECT_TRUE(connection.Enqueue(item("one")));
  EXPECT_FALSE(connection.Enqueue(item("eight by")));  // beyond the byte limit
  EXPECT_TRUE(connection.Overflowed());
  EXPECT_TRUE(connection.IsShutdown());
  EXPECT_EQ(connection.Wait(1000), TVmTcpConnection::TWait::wClosed);
  EXPECT_FALSE(connection.Enqueue(item("x")));
  ::close(pair[1]);
}

TEST(TcpConnection, WriteToAPeerThatNeverReadsGivesUp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  TVmTcpLimits limits;
  limits.SendTimeoutMs = 50;
  TVmTcpConnection connection(pair[0], "local", 0, limits);
  std::string big(8u << 20, 'x');
  EXPECT_FALSE(connection.Write(big));
  EXPECT_TRUE(connection.WriteTimedOut());
  EXPECT_TRUE(connection.IsShutdown());  // a cut stream takes nothing more
  EXPECT_FALSE(connection.Write("x", 1));
  ::close(pair[1]);
}

TEST(TlsContext, UnusableFilesAreNamed) {
  try {
    TVmTlsContext::Create("/nonexistent/cert.pem", "/nonexistent/key.pem");
    FAIL() << "no error";
  } catch (const EVmSocketError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/cert.pem"), std::string::npos) << e.what();
  }
}
