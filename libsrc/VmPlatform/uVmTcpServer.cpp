/*
 * Serves TCP clients, over TLS when a context is set, with one accepting thread and one thread per
 * connection. Start binds and runs AcceptLoop; MakeRoom decides there whether a new socket goes to
 * Refuse or to RunConnection, which does the handshake and calls the handler. Other threads hand
 * data to a connection with Enqueue, and FlushQueue sends it. theLock guards the entries, their
 * counts and the current TLS context, while the lingering sockets and the limited log lines belong
 * to the accepting thread alone. Stop ends that thread first, so that no connection is added while
 * the others are shut down.
 */
#include "uVmTcpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace vm {

namespace {

using TClock = std::chrono::steady_clock;

std::string OpenSslReason() {
  // Empties the calling thread's OpenSSL error queue, oldest entry first, so nothing is left to be
  // mixed into a later message.
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof(buffer));
    if (!text.empty()) text += "; ";
    text += buffer;
    code = ERR_get_error();
  }
  return text.empty() ? std::string("unknown reason") : text;
}

// Milliseconds left until aDeadline (never negative); -1 stays "no limit".
int Remaining(TClock::time_point aDeadline, bool aUnlimited) {
  if (aUnlimited) return -1;
  // The cast drops fractions: 0.9 ms left becomes 0, which Read and AcceptTls take as run out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - TClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string AddressText(const sockaddr_storage& aAddress, uint16_t& aPort) {
  char text[INET6_ADDRSTRLEN] = "";
  aPort = 0;
  if (aAddress.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&aAddress);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    aPort = ntohs(v4->sin_port);
  } else if (aAddress.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&aAddress);
    aPort = ntohs(v6->sin6_port);
    // An IPv4 client of an IPv6 listener arrives as ::ffff:a.b.c.d. Printing only the last 4 of
    // the 16 bytes gives the plain IPv4 text, which is also the key of the limit per address.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
      ::inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&v6->sin6_addr) + 12, text, sizeof(text));
    else
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVmTlsContext

std::shared_ptr<TVmTlsContext> TVmTlsContext::Create(const std::string& aCertPath, const std::string& aKeyPath) {
  // Errors left by earlier calls on this thread would otherwise show up in the messages below.
  ERR_clear_error();
  // Owned from the start, so each throw below frees the context through the destructor.
  std::shared_ptr<TVmTlsContext> result(new TVmTlsContext());
  result->theContext = SSL_CTX_new(TLS_server_method());
  if (!result->theContext) throw EVmSocketError("Cannot create a TLS context: " + OpenSslReason());
  SSL_CTX* ctx = result->theContext;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // With partial writes SSL_write_ex may return after a part of the data, so WriteAll sees
  // progress and its time-out starts afresh for the next part.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  if (SSL_CTX_use_certificate_chain_file(ctx, aCertPath.c_str()) != 1)
    throw EVmSocketError("Cannot use the certificate file \"" + aCertPath + "\": " + OpenSslReason());
  if (SSL_CTX_use_PrivateKey_file(ctx, aKeyPath.c_str(), SSL_FILETYPE_PEM) != 1)
    throw EVmSocketError("Cannot use the key file \"" + aKeyPath + "\": " + OpenSslReason());
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw EVmSocketError("The key file \"" + aKeyPath + "\" does not match the certificate: " + OpenSslReason());
  return result;
}

std::string TVmTlsContext::ExpiredOn() const {
  X509* certificate = theContext ? SSL_CTX_get0_certificate(theContext) : nullptr;
  const ASN1_TIME* end = certificate ? X509_get0_notAfter(certificate) : nullptr;
  // X509_cmp_current_time gives 1 for a later time, -1 for one that has passed and 0 for one it
  // cannot interpret. The last is reported as expired too.
  if (!end || X509_cmp_current_time(end) > 0) return {};
  std::string text = "an unreadable date";
  if (BIO* out = BIO_new(BIO_s_mem())) {
    if (ASN1_TIME_print(out, end) == 1) {
      char* data = nullptr;
      // data points into the memory of the BIO, so the text is copied out before BIO_free.
      const long size = BIO_get_mem_data(out, &data);
      if (size > 0 && data) text.assign(data, static_cast<size_t>(size));
    }
    BIO_free(out);
  }
  return text;
}

TVmTlsContext::~TVmTlsContext() {
  if (theContext) SSL_CTX_free(theContext);
}

// ---------------------------------------------------------------------------
// TVmTcpConnection

TVmTcpConnection::TVmTcpConnection(int aSocket, std::string aPeerAddress, uint16_t aPeerPort,
                                   const TVmTcpLimits& aLimits)
    : theSocket(aSocket), thePeerAddress(std::move(aPeerAddress)), thePeerPort(aPeerPort), theLimits(aLimits) {
  // Without an eventfd the connection still works: Wait then polls the socket alone and Wake does
  // nothing.
  theWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TVmTcpConnection::~TVmTcpConnection() {
  // SSL_set_fd does not pass on ownership of the socket, so it needs its own close after SSL_free.
  if (theSsl) SSL_free(theSsl);
  if (theSocket >= 0) ::close(theSocket);
  if (theWakeFd >= 0) ::close(theWakeFd);
}

// False means only that the time ran out. True means "try the call again", not "ready": after a
// shutdown or a poll error the caller's next look at the flag or the socket finds the reason. The
// deadline is fixed at the start, so interruptions do not lengthen the wait.
bool TVmTcpConnection::PollFor(short aEvents, int aTimeoutMs) {
  const bool unlimited = aTimeoutMs < 0;
  const auto deadline = TClock::now() + std::chrono::milliseconds(unlimited ? 0 : aTimeoutMs);
  for (;;) {
    if (theShutdown.load()) return true;  // the next call on the socket fails at once
    pollfd fd{theSocket, aEvents, 0};
    int rc = ::poll(&fd, 1, Remaining(deadline, unlimited));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;
  }
}

TVmTcpConnection::TWait TVmTcpConnection::Wait(int aTimeoutMs) {
  if (theShutdown.load()) return TWait::wClosed;
  // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll would not report
  // them and the wait could last although data is there.
  if (theSsl && SSL_pending(theSsl) > 0) return TWait::wReadable;
  pollfd fds[2] = {{theSocket, POLLIN, 0}, {theWakeFd, POLLIN, 0}};
  int rc;
  do rc = ::poll(fds, theWakeFd >= 0 ? 2 : 1, aTimeoutMs);
  while (rc < 0 && errno == EINTR);
  if (theShutdown.load()) return TWait::wClosed;
  if (rc <= 0) return TWait::wTimeout;
  bool woken = false;
  if (theWakeFd >= 0 && (fds[1].revents & POLLIN)) {
    uint64_t count;
    // The first read sets the counter to zero and the next one fails, which ends the loop. Several
    // Wake calls thus come out as a single wWoken.
    while (::read(theWakeFd, &count, sizeof(count)) > 0) {
    }
    woken = true;
  }
  // Any event counts, a hang-up or error too, and Read then reports it. When a wake came at the
  // same time it is already used up, so wReadable may also mean that items were queued.
  if (fds[0].revents != 0) return TWait::wReadable;
  return woken ? TWait::wWoken : TWait::wTimeout;
}

// Gives the number of bytes read, 0 when the time ran out (or aSize is 0) and -1 when the
// connection is closed or failed. It returns with the first bytes that come and does not wait to
// fill the buffer.
ptrdiff_t TVmTcpConnection::Read(void* aBuffer, size_t aSize, int aTimeoutMs) {
  if (aSize == 0) return 0;
  const bool unlimited = aTimeoutMs < 0;
  const auto deadline = TClock::now() + std::chrono::milliseconds(unlimited ? 0 : aTimeoutMs);
  for (;;) {
    if (theShutdown.load()) return -1;
    short waitFor = POLLIN;
    if (theSsl) {
      ERR_clear_error();
      size_t got = 0;
      if (SSL_read_ex(theSsl, aBuffer, aSize, &got) == 1) return static_cast<ptrdiff_t>(got);
      const int error = SSL_get_error(theSsl, 0);
      // TLS may have to send before it can read on, so the direction to wait for comes from
      // OpenSSL and not from the kind of call.
      if (error == SSL_ERROR_WANT_WRITE)
        waitFor = POLLOUT;
      else if (error != SSL_ERROR_WANT_READ)
        return -1;
    } else {
      // Never blocks in recv: the waiting is left to PollFor, which keeps to the deadline.
      ssize_t got = ::recv(theSocket, aBuffer, aSize, MSG_DONTWAIT);
      if (got > 0) return got;
      if (got == 0) return -1;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
    int left = Remaining(deadline, unlimited);
    // With aTimeoutMs 0 the call ends here after one attempt, without a poll.
    if (!unlimited && left == 0) return 0;
    if (!PollFor(waitFor, left)) return 0;
  }
}

bool TVmTcpConnection::Write(const void* aData, size_t aSize) {
  // A write that fails part-way leaves the byte stream cut: nothing may follow it.
  if (WriteAll(aData, aSize)) return true;
  Shutdown();
  return false;
}

// Sends everything or returns false. If 10000 bytes are asked for and the socket takes 6000, done
// becomes 6000 and the next round offers the other 4000. It leaves the connection open on failure;
// Write is what shuts it down.
bool TVmTcpConnection::WriteAll(const void* aData, size_t aSize) {
  const auto* data = static_cast<const uint8_t*>(aData);
  size_t done = 0;
  while (done < aSize) {
    if (theShutdown.load()) return false;
    short waitFor = POLLOUT;
    if (theSsl) {
      ERR_clear_error();
      size_t written = 0;
      if (SSL_write_ex(theSsl, data + done, aSize - done, &written) == 1) {
        done += written;
        continue;
      }
      // SSL_write_ex returns 0 on each failure, hence the fixed 0 here. The same data is offered
      // again after the wait, as OpenSSL requires of a repeated write.
      const int error = SSL_get_error(theSsl, 0);
      if (error == SSL_ERROR_WANT_READ)
        waitFor = POLLIN;
      else if (error != SSL_ERROR_WANT_WRITE)
        return false;
    } else {
      ssize_t written = ::send(theSocket, data + done, aSize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written > 0) {
        done += static_cast<size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    }
    // The time-out counts from the last progress: a slow peer that keeps taking
    // bytes is served, one that takes nothing is given up.
    if (!PollFor(waitFor, theLimits.SendTimeoutMs)) {
      // PollFor answers true after a shutdown, so the flag is set only when the socket took
      // nothing within SendTimeoutMs.
      theWriteTimedOut.store(true);
      return false;
    }
  }
  return true;
}

// Only queues and wakes, so the caller never waits for a slow peer; the bytes go out when
// FlushQueue is called. False means the item was not queued and the connection is shut down.
bool TVmTcpConnection::Enqueue(std::shared_ptr<const std::string> aBytes) {
  // Nothing to send counts as success, even on a closed connection.
  if (!aBytes) return true;
  {
    std::lock_guard<std::mutex> lock(theQueueLock);
    if (theShutdown.load()) return false;
    // The byte limit leaves room for one item of any size, so that one large
    // message never costs every client its connection.
    if (theQueue.size() + 1 > theLimits.MaxQueuedItems ||
        (!theQueue.empty() && theQueuedBytes + aBytes->size() > theLimits.MaxQueuedBytes)) {
      // With MaxQueuedBytes 1000 an item of 5000 bytes enters an empty queue, but then even a
      // 1-byte item overflows. The item is not dropped silently: the connection is ended, so the
      // peer never gets a stream with a gap.
      theOverflowed.store(true);
    } else {
      theQueuedBytes += aBytes->size();
      theQueue.push_back(std::move(aBytes));
    }
  }
  if (theOverflowed.load()) {
    Shutdown();
    return false;
  }
  Wake();
  return true;
}

// Writes until the queue is found empty, so items added during a write go out as well. A failed
// write gives up the rest of its batch, since Write has then shut the connection down.
bool TVmTcpConnection::FlushQueue() {
  for (;;) {
    std::deque<std::shared_ptr<const std::string>> batch;
    {
      std::lock_guard<std::mutex> lock(theQueueLock);
      // The batch leaves the queue under the lock but is written without it, so Enqueue does not
      // wait for the network. Items in the batch no longer count towards the queue limits.
      batch.swap(theQueue);
      theQueuedBytes = 0;
    }
    if (batch.empty()) return !theShutdown.load();
    for (const auto& item : batch)
      if (!Write(*item)) return false;
  }
}

size_t TVmTcpConnection::QueuedItems() {
  std::lock_guard<std::mutex> lock(theQueueLock);
  return theQueue.size();
}

void TVmTcpConnection::Shutdown() {
  // The flag is set before the socket is shut down and the waiter woken, so a thread that wakes up
  // finds it. The descriptor stays open until the destructor: closing it here could let its number
  // be reused while another thread still works with it.
  theShutdown.store(true);
  ::shutdown(theSocket, SHUT_RDWR);
  Wake();
}

void TVmTcpConnection::Wake() {
  if (theWakeFd < 0) return;
  uint64_t one = 1;
  // The write can only fail for a full counter, and then the descriptor is readable anyway.
  [[maybe_unused]] ssize_t rc = ::write(theWakeFd, &one, sizeof(one));
}

// Needs a non-blocking socket, as AcceptLoop makes them; otherwise SSL_accept itself would wait
// and the time-out would not hold.
bool TVmTcpConnection::AcceptTls(ssl_ctx_st* aContext, int aTimeoutMs, std::string& aError) {
  ERR_clear_error();
  theSsl = SSL_new(aContext);
  if (!theSsl || SSL_set_fd(theSsl, theSocket) != 1) {
    aError = OpenSslReason();
    return false;
  }
  // One deadline covers the whole handshake, so a peer that sends a byte now and then cannot
  // stretch it. A negative time-out does not mean "no limit" here: it runs out at the first wait.
  const auto deadline = TClock::now() + std::chrono::milliseconds(aTimeoutMs);
  for (;;) {
    ERR_clear_error();
    int rc = SSL_accept(theSsl);
    if (rc == 1) return true;
    const int error = SSL_get_error(theSsl, rc);
    short waitFor;
    if (error == SSL_ERROR_WANT_READ)
      waitFor = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE)
      waitFor = POLLOUT;
    else {
      aError = error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ? "connection closed" : OpenSslReason();
      return false;
    }
    int left = Remaining(deadline, false);
    // The flag is looked at again because PollFor also returns true on a shutdown, which gets its
    // own error text.
    if (left == 0 || !PollFor(waitFor, left) || theShutdown.load()) {
      aError = theShutdown.load() ? "server stopping" : "timed out";
      return false;
    }
  }
}

// ---------------------------------------------------------------------------
// TVmTcpServer

TVmTcpServer::TVmTcpServer(THandler aHandler, TVmTcpLimits aLimits, TVmNetLog aLog, TAgeClock aClock)
    : theHandler(std::move(aHandler)), theLimits(aLimits), theLog(std::move(aLog)), theAgeClock(std::move(aClock)) {}

// Used only for the age of connections in MakeRoom; I/O time-outs, lingering and log intervals use
// the steady clock directly.
TClock::time_point TVmTcpServer::AgeNow() const { return theAgeClock ? theAgeClock() : TClock::now(); }

TVmTcpServer::~TVmTcpServer() { Stop(); }

void TVmTcpServer::Log(TVmNetLogLevel aLevel, const std::string& aText) {
  if (!theLog) return;
  // Log is called from the threads' own functions, where an exception that got out would end the
  // process.
  try {
    theLog(aLevel, aText);
  } catch (...) {
  }
}

void TVmTcpServer::Start(const std::string& aBindAddress, uint16_t aPort, std::shared_ptr<TVmTlsContext> aTls) {
  if (Active()) throw EVmSocketError("The server is already listening");
  const std::string where = aBindAddress + ":" + std::to_string(aPort);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(aPort);
  // An empty address becomes a null pointer, which with AI_PASSIVE stands for the wildcard
  // address.
  int rc = ::getaddrinfo(aBindAddress.empty() ? nullptr : aBindAddress.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || !found) throw EVmSocketError("Cannot listen on " + where + ": " + ::gai_strerror(rc));
  // Only the first address found is tried. The listener does not block, because a client can
  // vanish between poll and accept4, which would then hang with the stop signal unseen.
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    throw EVmSocketError("Cannot listen on " + where + ": " + std::strerror(errno));
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
    // Kept now, since the calls that clean up may change errno.
    const int error = errno;
    ::freeaddrinfo(found);
    ::close(fd);
    throw EVmSocketError("Cannot listen on " + where + ": " + std::strerror(error));
  }
  ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  // Asks the socket for its port, because with aPort 0 the system has chosen one.
  AddressText(bound, thePort);
  theStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (theStopFd < 0) {
    ::close(fd);
    throw EVmSocketError("Cannot listen on " + where + ": " + std::strerror(errno));
  }
  {
    std::lock_guard<std::mutex> lock(theLock);
    theTls = std::move(aTls);
  }
  theListener = fd;
  try {
    theAcceptThread = std::thread([this] { AcceptLoop(); });
  } catch (const std::exception& e) {
    ::close(theListener);
    ::close(theStopFd);
    theListener = theStopFd = -1;
    throw EVmSocketError(std::string("Cannot start the listener thread: ") + e.what());
  }
}

void TVmTcpServer::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop. Stop must not
  // run in a connection's own thread, as Reap would try to join that thread from within itself.
  if (theListener < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t rc = ::write(theStopFd, &one, sizeof(one));
  // Joined before the descriptors are closed, because the loop polls them, and before the entries
  // are walked, because the loop adds to them.
  if (theAcceptThread.joinable()) theAcceptThread.join();
  ::close(theListener);
  ::close(theStopFd);
  theListener = theStopFd = -1;
  {
    std::lock_guard<std::mutex> lock(theLock);
    for (auto& entry : theEntries) entry.Connection->Shutdown();
  }
  // Returns only once every handler has returned. The shutdown above makes their reads, writes and
  // waits end, but a handler busy with other work is waited for.
  Reap(true);
}

// Applies to connections accepted from now on. Each running one holds a shared pointer to the
// context it began with, so the old context lives until the last of them ends. With null, new
// connections are plain.
void TVmTcpServer::SetTlsContext(std::shared_ptr<TVmTlsContext> aTls) {
  std::lock_guard<std::mutex> lock(theLock);
  theTls = std::move(aTls);
}

std::shared_ptr<TVmTlsContext> TVmTcpServer::TlsContext() {
  std::lock_guard<std::mutex> lock(theLock);
  return theTls;
}

size_t TVmTcpServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(theLock);
  // Counts places taken, not threads: a connection dropped by MakeRoom is out of this number
  // although its thread may still be ending.
  return theOpenCount;
}

void TVmTcpServer::Reap(bool aAll) {
  std::list<TEntry> finished;
  {
    std::lock_guard<std::mutex> lock(theLock);
    for (auto it = theEntries.begin(); it != theEntries.end();) {
      auto next = std::next(it);
      // splice moves the list node itself, so the TEntry reference that RunConnection holds stays
      // valid.
      if (aAll || it->Done.load()) finished.splice(finished.end(), theEntries, it);
      it = next;
    }
  }
  // Joined without the lock, because RunConnection takes it once more before it ends. The entries
  // are destroyed after that, when finished goes out of scope.
  for (auto& entry : finished)
    if (entry.Thread.joinable()) entry.Thread.join();
}

void TVmTcpServer::AcceptLoop() {
  for (;;) {
    Reap(false);
    FlushLimitedLog(false);
    // Index 0 is the listener, 1 the stop event, and from 2 on the entries match theLingering one
    // for one; ServeLingering relies on that order.
    std::vector<pollfd> fds{{theListener, POLLIN, 0}, {theStopFd, POLLIN, 0}};
    const size_t firstLingering = fds.size();
    // At most a second, so that finished threads are joined and held-back log lines written even
    // when no client comes.
    auto wait = std::chrono::milliseconds(1000);
    const auto now = TClock::now();
    for (const TLingering& l : theLingering) {
      fds.push_back({l.Socket, POLLIN, 0});
      // The extra millisecond makes up for the cast: 1.6 ms left is cut to 1 and would wake poll
      // too early, while 2 reaches the deadline.
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(l.Until - now) +
                                std::chrono::milliseconds(1));
    }
    // A negative time-out would make poll wait without limit.
    if (wait.count() < 0) wait = std::chrono::milliseconds(0);
    int rc = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (rc < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    // Runs before the check for a new client, so that expired sockets are also closed after a poll
    // that only timed out.
    ServeLingering(fds, firstLingering);
    if (rc <= 0 || fds[0].revents == 0) continue;

    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    int fd = ::accept4(theListener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Log(TVmNetLogLevel::nlError, std::string("Cannot accept a connection: ") + std::strerror(errno));
        // The client stays in the backlog and poll would report it again at once; the pause keeps
        // the loop from spinning until descriptors or memory are free.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    uint16_t peerPort = 0;
    std::string peerAddress = AddressText(peer, peerPort);
    // With the keep-alive values below, a silent peer is given up after about 60 + 4 * 15 = 120
    // seconds.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // A client waiting for its results may send nothing for hours; the system's
    // probes find a peer that is gone (switched off, cable pulled) within minutes,
    // so that it does not hold its place for good.
    int idle = 60, interval = 15, count = 4;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));

    // Held until the thread is started, so that the limit check, the counts and the new entry form
    // one step for other threads.
    std::unique_lock<std::mutex> lock(theLock);
    std::string why;
    if (!MakeRoom(peerAddress, why)) {
      // Read while the lock is still held. A client that expects TLS could not make sense of a
      // plain answer, so it gets none.
      const bool plain = !theTls;
      lock.unlock();
      Refuse(fd, plain);
      LogLimited(0, "Refused a connection from " + peerAddress + ": " + why);
      continue;
    }
    // A std::list never moves its elements, so the thread can keep this reference while others
    // come and go.
    TEntry& entry = theEntries.emplace_back();
    entry.Connection = std::make_shared<TVmTcpConnection>(fd, peerAddress, peerPort, theLimits);
    entry.Accepted = AgeNow();
    entry.Counted = true;
    ++theOpenCount;
    ++theOpenByAddress[peerAddress];
    try {
      entry.Thread = std::thread([this, &entry, tls = theTls] { RunConnection(entry, tls); });
    } catch (const std::exception& e) {
      // The lock was never let go, so the last entry is still this one. Removing it destroys the
      // connection, which closes the socket.
      Release(entry);
      theEntries.pop_back();
      lock.unlock();
      Log(TVmNetLogLevel::nlError, std::string("Cannot start a connection thread: ") + e.what());
    }
  }
  for (const TLingering& l : theLingering) ::close(l.Socket);
  theLingering.clear();
  FlushLimitedLog(true);
}

// Call with theLock held. Returns true once a place is free under both limits, dropping stale
// connections for it if needed, or false with the reason in aWhy.
bool TVmTcpServer::MakeRoom(const std::string& aAddress, std::string& aWhy) {
  auto fromAddress = [&] {
    auto it = theOpenByAddress.find(aAddress);
    return it == theOpenByAddress.end() ? size_t{0} : it->second;
  };
  const auto now = AgeNow();
  const auto patience = std::chrono::milliseconds(theLimits.EvictPendingAfterMs);
  for (;;) {
    // Say 10 connections are allowed, 3 per address, and both limits are reached. The first round
    // drops one from that address, leaving 9 and 2, and the second round returns true. Every
    // further round follows a Release, which lowers the count, so the loop ends.
    const bool overAddress = fromAddress() >= theLimits.MaxConnectionsPerAddress;
    const bool overTotal = theOpenCount >= theLimits.MaxConnections;
    if (!overAddress && !overTotal) return true;
    // The oldest connection (of that address, when its limit is the one reached)
    // that is still without its handshake after the time a client needs for one.
    TEntry* victim = nullptr;
    // Entries are added in the order they were accepted, so the first match is the oldest.
    for (TEntry& entry : theEntries) {
      // An entry no longer counted has already given up its place; dropping it again would gain
      // nothing.
      if (!entry.Counted || entry.Done.load() || entry.Connection->Established()) continue;
      if (now - entry.Accepted < patience) continue;
      if (overAddress && entry.Connection->PeerAddress() != aAddress) continue;
      victim = &entry;
      break;
    }
    if (!victim) {
      aWhy = overAddress ? std::to_string(theLimits.MaxConnectionsPerAddress) +
                               " connections from that address are open (the limit per address)"
                         : std::to_string(theLimits.MaxConnections) + " connections are open (the limit)";
      return false;
    }
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - victim->Accepted).count();
    // The log function runs with theLock held here, so it must not call methods that take the
    // lock, such as ConnectionCount.
    LogLimited(1, "Dropped a connection from " + victim->Connection->PeerAddress() + " that had not completed its " +
               "handshake after " + std::to_string(age) + " ms, to make room for one from " + aAddress);
    // Frees the place at once, although the thread of the dropped connection still has to notice
    // the shutdown and end.
    Release(*victim);
    victim->Connection->Shutdown();
  }
}

void TVmTcpServer::Release(TEntry& aEntry) {
  // Needs theLock. A dropped connection comes here twice, from MakeRoom and from RunConnection,
  // and must be subtracted once.
  if (!aEntry.Counted) return;
  aEntry.Counted = false;
  --theOpenCount;
  auto it = theOpenByAddress.find(aEntry.Connection->PeerAddress());
  // Addresses without a connection are removed, so the map does not grow with every client ever
  // seen.
  if (it != theOpenByAddress.end() && --it->second == 0) theOpenByAddress.erase(it);
}

// Takes over aSocket. After an answer only the sending side is closed at first: closing a socket
// with unread input makes TCP send a reset, which can destroy the answer before the client reads
// it.
void TVmTcpServer::Refuse(int aSocket, bool aAnswer) {
  // Enough lingering sockets (each waits at most two seconds): the rest are closed
  // at once, answered or not.
  constexpr size_t kMaxLingering = 256;
  if (aAnswer && !theLimits.RefusalAnswer.empty()) {
    // A fresh socket's send buffer takes a short answer whole.
    [[maybe_unused]] ssize_t sent = ::send(aSocket, theLimits.RefusalAnswer.data(), theLimits.RefusalAnswer.size(),
                                           MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(aSocket, SHUT_WR);
    if (theLingering.size() < kMaxLingering) {
      theLingering.push_back({aSocket, TClock::now() + std::chrono::seconds(2)});
      return;
    }
  }
  ::close(aSocket);
}

// aFds must come from the poll of the same round, with theLingering unchanged since it was built.
void TVmTcpServer::ServeLingering(std::vector<pollfd>& aFds, size_t aFirst) {
  const auto now = TClock::now();
  std::vector<TLingering> kept;
  for (size_t i = 0; i < theLingering.size(); ++i) {
    const TLingering& l = theLingering[i];
    // Holds even for a peer that keeps sending, so no socket stays beyond its two seconds by much.
    bool done = now >= l.Until;
    if (!done && aFirst + i < aFds.size() && aFds[aFirst + i].revents != 0) {
      char scratch[4096];
      // The input is thrown away; it is read only to find the end of the stream.
      const ssize_t got = ::recv(l.Socket, scratch, sizeof(scratch), MSG_DONTWAIT);
      done = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    if (done)
      ::close(l.Socket);
    else
      kept.push_back(l);
  }
  theLingering.swap(kept);
}

void TVmTcpServer::LogLimited(int aKind, const std::string& aText) {
  const auto now = TClock::now();
  // Of 50 refusals within a second the first is written and 49 are counted; FlushLimitedLog later
  // reports "49 more connections were refused". Each kind has its own interval.
  if (now - theLastLimitLog[aKind] < std::chrono::seconds(1)) {
    ++theUnloggedLimitLines[aKind];
    return;
  }
  // Writes the held-back counts first, so they stand before the newer line.
  FlushLimitedLog(true);
  theLastLimitLog[aKind] = now;
  Log(TVmNetLogLevel::nlWarning, aText);
}

void TVmTcpServer::FlushLimitedLog(bool aForce) {
  // Indexed by the aKind of LogLimited: 0 for refused, 1 for dropped.
  static const char* const kWhat[2] = {" more connections were refused for the connection limits",
                                       " more connections were dropped before their handshake for new ones"};
  for (int kind = 0; kind < 2; ++kind) {
    if (theUnloggedLimitLines[kind] == 0) continue;
    if (!aForce && TClock::now() - theLastLimitLog[kind] < std::chrono::seconds(1)) continue;
    Log(TVmNetLogLevel::nlWarning, std::to_string(theUnloggedLimitLines[kind]) + kWhat[kind]);
    theUnloggedLimitLines[kind] = 0;
    // The summary starts a new interval as well, so the next line of this kind is held back for a
    // second.
    theLastLimitLog[kind] = TClock::now();
  }
}

void TVmTcpServer::RunConnection(TEntry& aEntry, std::shared_ptr<TVmTlsContext> aTls) {
  // A write to a peer that has gone must fail with EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Needed for TLS: OpenSSL writes to the socket without the MSG_NOSIGNAL that WriteAll gives to
  // send.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  TVmTcpConnection& connection = *aEntry.Connection;
  bool ready = true;
  // Done in the connection's own thread, so a slow handshake does not keep others from being
  // accepted.
  if (aTls) {
    std::string error;
    if (!connection.AcceptTls(aTls->Handle(), theLimits.TlsAcceptTimeoutMs, error)) {
      Log(TVmNetLogLevel::nlPeerWarning, connection.PeerAddress() + ": TLS handshake failed: " + error);
      ready = false;
    }
  }
  if (ready) {
    try {
      theHandler(connection);
    } catch (const std::exception& e) {
      Log(TVmNetLogLevel::nlError, std::string("Connection handler failed: ") + e.what());
    } catch (...) {
      Log(TVmNetLogLevel::nlError, "Connection handler failed");
    }
  }
  // Comes before Release, so a place is given back only when the connection can no longer be used.
  connection.Shutdown();
  {
    std::lock_guard<std::mutex> lock(theLock);
    Release(aEntry);
  }
  // Set last: from here on Reap may take the entry, and joining is then all that is left to do.
  aEntry.Done.store(true);
}

}  // namespace vm
