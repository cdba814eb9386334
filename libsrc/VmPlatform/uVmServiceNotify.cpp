/*
 * Opens a socket for one datagram, sends it and closes it again, so nothing is kept between calls
 * and every failure comes back as false.
 */
#include "uVmServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vm {

bool VmNotifyServiceManager(std::string_view aState) noexcept {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return false;
  const size_t length = std::strlen(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte must stay free, so that the zeroed struct still ends a path with a zero byte.
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  // "@name" is a name in the abstract namespace, which begins with a zero byte.
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The size counts the name's own bytes only: in the abstract namespace trailing zeros would
  // belong to the name and address a different socket.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent = ::sendto(fd, aState.data(), aState.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(aState.size());
}

}  // namespace vm
