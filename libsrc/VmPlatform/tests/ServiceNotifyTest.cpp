/*
 * Runs VmNotifyServiceManager against real Unix datagram sockets: NOTIFY_SOCKET names the target,
 * and each state sent must arrive unchanged. The receiving socket is bound before the call, so the
 * read that follows finds the datagram already queued. The variable belongs to the whole process,
 * so each test unsets it at its end.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "uVmServiceNotify.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

// A datagram socket standing in for the service manager's.
class TManagerSocket {
 public:
  // aName: a path, or "@name" for the abstract namespace.
  explicit TManagerSocket(const std::string& aName) {
    theFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, aName.data(), aName.size());
    if (aName[0] == '@') a.sun_path[0] = '\0';
    // The length covers just the name's bytes: in the abstract namespace trailing zeros would
    // count as part of the name and make it another address.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + aName.size());
    EXPECT_EQ(::bind(theFd, reinterpret_cast<sockaddr*>(&a), size), 0) << std::strerror(errno);
  }
  ~TManagerSocket() { ::close(theFd); }
  std::string Read() {
    char buffer[256];
    // Never waits: a datagram that was not sent shows as an empty string, not as a hung test.
    const ssize_t n = ::recv(theFd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  int theFd = -1;
};

}  // namespace

TEST(ServiceNotify, StatesReachTheManagerSocket) {
  TVmTempFolder folder("notify");
  const std::string path = folder.File("n.sock");
  const std::string abstract = "@vm-notify-test-" + std::to_string(::getpid());
  for (const std::string& name : {path, abstract}) {
    TManagerSocket manager(name);
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    EXPECT_TRUE(VmNotifyServiceManager("READY=1")) << name;
    EXPECT_EQ(manager.Read(), "READY=1") << name;
    EXPECT_TRUE(VmNotifyServiceManager("STOPPING=1")) << name;
    EXPECT_EQ(manager.Read(), "STOPPING=1") << name;
  }
  unsetenv("NOTIFY_SOCKET");
}

TEST(ServiceNotify, NothingIsSentWithoutAUsableSocket) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(VmNotifyServiceManager("READY=1"));
  setenv("NOTIFY_SOCKET", "", 1);
  EXPECT_FALSE(VmNotifyServiceManager("READY=1"));
  setenv("NOTIFY_SOCKET", std::string(200, 'x').c_str(), 1);  // longer than a socket path
  EXPECT_FALSE(VmNotifyServiceManager("READY=1"));
  TVmTempFolder folder("notify");
  // The folder exists but nothing is bound at this path, so the name is well formed and only
  // delivery can fail.
  setenv("NOTIFY_SOCKET", folder.File("nobody.sock").c_str(), 1);
  EXPECT_FALSE(VmNotifyServiceManager("READY=1"));
  unsetenv("NOTIFY_SOCKET");
}
