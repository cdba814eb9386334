// The TCP server on the loopback address: serving, limits and the send queue.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uVmTcpServer.h"

using namespace vm;

namespace {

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
  timeval limit{5, 0};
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
    ptrdiff_t got = aConnection.Read(buffer, sizeof(buffer), 5000);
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

TEST(TcpServer, ConnectionsBeyondTheLimitAreClosedWithALogLine) {
  std::mutex lock;
  std::vector<std::string> lines;
  TVmTcpLimits limits;
  limits.MaxConnections = 1;
  TVmTcpServer server(Echo, limits, [&](TVmNetLogLevel, const std::string& s) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(s);
  });
  server.Start("127.0.0.1", 0);
  int first = ConnectLoopback(server.Port());
  ASSERT_EQ(::send(first, "a", 1, 0), 1);
  ASSERT_EQ(ReadSome(first), "a");  // the first connection is being served
  int second = ConnectLoopback(server.Port());
  ASSERT_GE(second, 0);
  EXPECT_EQ(ReadSome(second), "");  // closed at once
  ASSERT_EQ(::send(first, "b", 1, 0), 1);
  EXPECT_EQ(ReadSome(first), "b");
  ::close(first);
  ::close(second);
  server.Stop();
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("Connection limit of 1 reached"), std::string::npos) << lines.front();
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
