/*
 * Passes messages between processes over Unix datagram sockets, each slot being a socket file
 * whose path comes from its name. VmMakeSlot binds the file and returns the descriptor that
 * VmReadSlot and VmCloseSlot take, while VmWriteSlot needs only the name and opens a fresh socket
 * for each message. Reading first peeks at the length, and takes a message out only when the
 * buffer can hold it or when it is to be dropped.
 */
#include "uVmLocalSlot.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "uVmDebugOutput.h"
#include "uVmRunLock.h"

namespace vm {

namespace {

void Debug(const std::string& aText) { VmOutputDebugString(aText + "\r\n"); }

// Returns false when the path does not fit. One byte of sun_path must stay free for the
// terminating zero, which the memset supplies: with the 108 bytes of Linux, a path of 107
// characters is the longest accepted.
bool MakeAddress(const std::string& aPath, sockaddr_un& aAddress) {
  std::memset(&aAddress, 0, sizeof(aAddress));
  aAddress.sun_family = AF_UNIX;
  if (aPath.size() >= sizeof(aAddress.sun_path)) return false;
  std::memcpy(aAddress.sun_path, aPath.data(), aPath.size());
  return true;
}

// True when a living process has the socket file bound.
bool IsServed(const sockaddr_un& aAddress) {
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // Connecting a datagram socket sends nothing to the peer. It is refused when the file exists but
  // no socket is bound to it any more.
  const bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&aAddress), sizeof(aAddress)) == 0;
  ::close(probe);
  return served;
}

}  // namespace

std::string VmSlotPath(const std::string& aName) { return VmRuntimeFolder() + VmRuntimeFileName(aName) + ".sock"; }

int VmMakeSlot(const std::string& aName) {
  std::string path;
  try {
    path = VmSlotPath(aName);
  } catch (const std::exception& e) {
    Debug("MakeSlot() - Failed to create mailslot with name " + aName + " : " + e.what() + "!");
    return -1;
  }
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    Debug("MakeSlot() - Failed to create mailslot with name " + aName + " : path too long!");
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    Debug("MakeSlot() - Failed to create mailslot with name " + aName + " : error " + std::to_string(errno) + "!");
    return -1;
  }
  // Switched on before bind, so no message can arrive without the sender's credentials; VmReadSlot
  // drops a message that has none.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
  // The socket file takes the socket's own mode at bind: nobody but the owner (and
  // root) may send from the first moment on.
  ::fchmod(fd, 0600);
  // The second attempt runs only after a stale socket file was removed. If another process takes
  // the name in between, the second bind fails too and the loop ends without touching that
  // process's file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      ::chmod(path.c_str(), 0600);
      Debug("MakeSlot() - Created mailslot with name " + aName + ".");
      return fd;
    }
    if (errno != EADDRINUSE || attempt > 0) break;
    if (IsServed(address)) {
      Debug("MakeSlot() - Failed to create mailslot with name " + aName + " : error " + std::to_string(EADDRINUSE) +
            " (in use)!");
      ::close(fd);
      return -1;
    }
    // Left behind by a process that ended.
    struct stat st {};
    // Only a socket may be removed. lstat looks at a symbolic link itself, so a link, like an
    // ordinary file, stays in place.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) break;
    ::unlink(path.c_str());
  }
  Debug("MakeSlot() - Failed to create mailslot with name " + aName + " : error " + std::to_string(errno) + "!");
  ::close(fd);
  return -1;
}

// The file to remove is asked from the socket, before the close ends the descriptor; aName serves
// only the message. A negative handle is ignored, so the result of a failed VmMakeSlot may be
// passed in.
void VmCloseSlot(int aHandle, const std::string& aName) {
  if (aHandle < 0) return;
  sockaddr_un bound {};
  socklen_t length = sizeof(bound);
  std::string boundPath;
  if (::getsockname(aHandle, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && bound.sun_path[0] != 0)
    boundPath.assign(bound.sun_path, strnlen(bound.sun_path, sizeof(bound.sun_path)));
  ::close(aHandle);
  if (!boundPath.empty()) {
    ::unlink(boundPath.c_str());
    Debug("CloseSlot() - Removed mailslot with name " + aName + ".");
  }
}

bool VmWriteSlot(const std::string& aName, const void* aData, size_t aSize) {
  sockaddr_un address;
  std::string path;
  try {
    path = VmSlotPath(aName);
  } catch (const std::exception& e) {
    Debug(std::string("WriteSlot() - Failed to open mailslot: ") + e.what() + "!");
    return false;
  }
  if (!MakeAddress(path, address)) {
    Debug("WriteSlot() - Failed to open mailslot: path too long!");
    return false;
  }
  // Opened without SOCK_NONBLOCK, so a send waits while the queue of the slot is full.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Debug("WriteSlot() - Failed to open mailslot: error " + std::to_string(errno) + "!");
    return false;
  }
  ssize_t sent;
  do sent = ::sendto(fd, aData, aSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  while (sent < 0 && errno == EINTR);
  // Kept at once, because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (sent < 0) {
    // Nobody serves the slot (no socket file, or one left by a process that ended):
    // the peer is simply not there, which its caller expects and handles.
    if (error != ENOENT && error != ECONNREFUSED)
      Debug("WriteSlot() - Failed to write to mailslot " + aName + ": error " + std::to_string(error) + "!");
    return false;
  }
  return static_cast<size_t>(sent) == aSize;
}

// Handles at most one message per call. After srBufferSmall the message is still queued, so the
// caller can enlarge the buffer to aSize and call again; after srDropped it is gone and the next
// call sees the one behind it. Only these two results differ in that way, and aSize changes only
// with srBufferSmall and srOk.
int VmReadSlot(int aHandle, const std::string& aName, void* aBuffer, size_t& aSize, uint32_t* aSenderUid) {
  if (aHandle < 0) {
    Debug("ReadSlot() - Failed to open mailslot with name " + aName + " : invalid handle!");
    return srFailed;
  }
  // The next message's length, without taking it out.
  char probe;
  ssize_t next;
  // MSG_TRUNC makes recv return the full length of the datagram although probe holds one byte: a
  // message of 500 bytes gives 500.
  do next = ::recv(aHandle, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  while (next < 0 && errno == EINTR);
  if (next < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return srEmpty;
    Debug("ReadSlot() - Failed to open mailslot with name " + aName + " : error " + std::to_string(errno) + "!");
    return srFailed;
  }
  const bool tooLarge = static_cast<size_t>(next) > kVmMaxSlotMessage;
  // A message over the limit must not return here: no buffer would ever do, and it would stay at
  // the head of the queue and hold up those behind it.
  if (!tooLarge && aSize < static_cast<size_t>(next)) {
    aSize = static_cast<size_t>(next);
    return srBufferSmall;
  }

  char scratch[1];
  iovec io {};
  // For an oversized message one byte is enough, since the kernel discards the rest of a datagram
  // that does not fit.
  io.iov_base = tooLarge ? scratch : aBuffer;
  io.iov_len = tooLarge ? sizeof(scratch) : aSize;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message {};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t got;
  do got = ::recvmsg(aHandle, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return srEmpty;
    Debug("ReadSlot() - Failed to read mailslot with name " + aName + " : error " + std::to_string(errno) + "!");
    return srReadFailed;
  }

  bool known = false;
  uid_t sender = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
      sender = credentials.uid;
      known = true;
    }
  }
  if (aSenderUid) *aSenderUid = known ? sender : UINT32_MAX;
  // A message without credentials is treated like one from a foreign user.
  if (!known || (sender != ::geteuid() && sender != 0)) {
    Debug("ReadSlot() - Dropped a message of user " + (known ? std::to_string(sender) : std::string("(unknown)")) +
          " from mailslot " + aName + "!");
    return srDropped;
  }
  // The flag also catches a message longer than the one peeked at, which can happen when another
  // reader took that one in between.
  if (tooLarge || (message.msg_flags & MSG_TRUNC)) {
    Debug("ReadSlot() - Dropped an oversized message from mailslot " + aName + "!");
    return srDropped;
  }
  aSize = static_cast<size_t>(got);
  return srOk;
}

}  // namespace vm
