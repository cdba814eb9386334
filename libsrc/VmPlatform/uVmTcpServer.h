// A TCP server of this platform: one thread per connection, POSIX sockets, and TLS
// through OpenSSL 3 when a certificate is given.
//
//   TVmTcpServer server(handler, limits, log);
//   server.Start("0.0.0.0", 8080, tls);   // raises EVmSocketError (port in use ...)
//
// The handler runs on the connection's own thread for the connection's whole life;
// the connection closes when it returns. Only that thread reads and writes the
// socket. Other threads talk to a connection through its bounded send queue
// (Enqueue never waits; a connection that falls too far behind is shut down) and
// Shutdown. Every wait has a limit: the TLS handshake, each write, each read that the
// caller gives a time-out.
//
// The TLS context can be swapped while the server runs: connections accepted later
// use the new certificate, those already open keep theirs.
//
// Connection limits: in all and per peer address. A connection over a limit is
// refused before anything else happens: on a plain listener it gets RefusalAnswer
// (the caller's words, an HTTP 503 for a WebSocket server) and is closed; a TLS
// connection is closed at once. Before refusing, the server makes room by dropping
// the oldest connection that has not been marked established (MarkEstablished,
// after the caller's own handshake) for EvictPendingAfterMs: a peer that dribbles
// its handshake cannot hold places that clients which have one need. Refusals and
// evictions are logged with the peer's address, at most one line a second (the
// others are counted in the next line). A connection's age is taken from the clock
// given to the server (the steady clock unless given).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct pollfd;
struct ssl_ctx_st;
struct ssl_st;

namespace vm {

class EVmSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// nlPeerWarning: a warning about what one peer did; the text begins with the peer's
// address and ": " (the caller may limit such lines per address).
enum class TVmNetLogLevel { nlError, nlWarning, nlInfo, nlPeerWarning };
// Receives the server's log lines; called from any of its threads.
using TVmNetLog = std::function<void(TVmNetLogLevel, const std::string&)>;

// A TLS server context from PEM files: certificate chain and private key, TLS 1.2
// or later.
class TVmTlsContext {
 public:
  // Raises EVmSocketError naming the file that failed and OpenSSL's reason.
  static std::shared_ptr<TVmTlsContext> Create(const std::string& aCertPath, const std::string& aKeyPath);
  ~TVmTlsContext();
  TVmTlsContext(const TVmTlsContext&) = delete;
  TVmTlsContext& operator=(const TVmTlsContext&) = delete;
  ssl_ctx_st* Handle() const { return theContext; }
  // When the certificate's validity has ended: its end as OpenSSL prints it ("Jan  1
  // 00:00:00 2024 GMT"); "" while it is still valid.
  std::string ExpiredOn() const;

 private:
  TVmTlsContext() = default;
  ssl_ctx_st* theContext = nullptr;
};

struct TVmTcpLimits {
  size_t MaxConnections = 1024;           // open connections in all
  size_t MaxConnectionsPerAddress = 256;  // open connections from one peer address
  std::string RefusalAnswer;              // sent to a refused plain connection
  int EvictPendingAfterMs = 2000;
  int TlsAcceptTimeoutMs = 10000;     // for the TLS handshake of a new connection
  int SendTimeoutMs = 10000;          // a write that makes no progress this long fails
  size_t MaxQueuedItems = 1024;       // send queue of one connection
  size_t MaxQueuedBytes = 64u << 20;
};

class TVmTcpConnection {
 public:
  enum class TWait { wReadable, wWoken, wTimeout, wClosed };

  TVmTcpConnection(int aSocket, std::string aPeerAddress, uint16_t aPeerPort, const TVmTcpLimits& aLimits);
  ~TVmTcpConnection();
  TVmTcpConnection(const TVmTcpConnection&) = delete;
  TVmTcpConnection& operator=(const TVmTcpConnection&) = delete;

  const std::string& PeerAddress() const { return thePeerAddress; }
  uint16_t PeerPort() const { return thePeerPort; }
  bool IsTls() const { return theSsl != nullptr; }

  // Own thread: the peer has completed the caller's handshake; from now on the
  // connection never gives its place up to a new one.
  void MarkEstablished() { theEstablished.store(true); }
  bool Established() const { return theEstablished.load(); }

  // Own thread. Waits up to aTimeoutMs (-1: no limit) for bytes to read, for the
  // peer to close, or for Wake (a queued send).
  TWait Wait(int aTimeoutMs);
  // Own thread. Reads up to aSize bytes, waiting at most aTimeoutMs for the first.
  // Returns the count (> 0), 0 when the time ran out, -1 when the connection is
  // closed or broken.
  ptrdiff_t Read(void* aBuffer, size_t aSize, int aTimeoutMs);
  // Own thread. Writes every byte; false when the connection broke or the peer
  // took nothing for the send time-out, and the connection is then shut down.
  bool Write(const void* aData, size_t aSize);
  bool Write(const std::string& aData) { return Write(aData.data(), aData.size()); }

  // Any thread. Appends to the send queue without waiting and wakes the own thread.
  // When the queue would exceed its limits (the byte limit counts only when the
  // queue is not empty), nothing is queued, the connection is shut down and false
  // is returned.
  bool Enqueue(std::shared_ptr<const std::string> aBytes);
  // Own thread. Writes what is queued, in order, outside the queue's lock.
  bool FlushQueue();
  size_t QueuedItems();
  // True once Enqueue refused an item.
  bool Overflowed() const { return theOverflowed.load(); }
  // True once a write gave up because the peer took nothing for the send time-out.
  bool WriteTimedOut() const { return theWriteTimedOut.load(); }

  // Any thread. Ends the connection: the own thread's waits and reads return.
  void Shutdown();
  bool IsShutdown() const { return theShutdown.load(); }
  void Wake();

  // For the server: the TLS handshake, with its time-out. False with a reason.
  bool AcceptTls(ssl_ctx_st* aContext, int aTimeoutMs, std::string& aError);

 private:
  bool PollFor(short aEvents, int aTimeoutMs);
  bool WriteAll(const void* aData, size_t aSize);
  int theSocket;
  int theWakeFd = -1;
  std::string thePeerAddress;
  uint16_t thePeerPort;
  TVmTcpLimits theLimits;
  ssl_st* theSsl = nullptr;
  std::atomic<bool> theShutdown{false};
  std::atomic<bool> theEstablished{false};
  std::atomic<bool> theOverflowed{false};
  std::atomic<bool> theWriteTimedOut{false};
  std::mutex theQueueLock;
  std::deque<std::shared_ptr<const std::string>> theQueue;
  size_t theQueuedBytes = 0;
};

class TVmTcpServer {
 public:
  using THandler = std::function<void(TVmTcpConnection&)>;
  // The time by which connections age for EvictPendingAfterMs; called on the accept
  // thread.
  using TAgeClock = std::function<std::chrono::steady_clock::time_point()>;

  TVmTcpServer(THandler aHandler, TVmTcpLimits aLimits = {}, TVmNetLog aLog = nullptr, TAgeClock aClock = nullptr);
  ~TVmTcpServer();
  TVmTcpServer(const TVmTcpServer&) = delete;
  TVmTcpServer& operator=(const TVmTcpServer&) = delete;

  // Binds and listens (address "0.0.0.0", "127.0.0.1", "::" ...; port 0 picks a free
  // one). Raises EVmSocketError when the address is bad or the port taken.
  void Start(const std::string& aBindAddress, uint16_t aPort, std::shared_ptr<TVmTlsContext> aTls = nullptr);
  // Closes the listener, shuts every connection down and waits for their threads.
  void Stop();
  bool Active() const { return theListener >= 0; }
  // The port listened on (the chosen one after port 0).
  uint16_t Port() const { return thePort; }

  void SetTlsContext(std::shared_ptr<TVmTlsContext> aTls);
  std::shared_ptr<TVmTlsContext> TlsContext();
  // Connections that hold a place (refused and dropped ones do not).
  size_t ConnectionCount();

 private:
  struct TEntry {
    std::shared_ptr<TVmTcpConnection> Connection;
    std::thread Thread;
    std::atomic<bool> Done{false};
    std::chrono::steady_clock::time_point Accepted;
    bool Counted = false;  // holds a place in the counts (under theLock)
  };
  // A refused connection: its answer is sent, and what the peer still sends is read
  // and dropped until it closes or the time is up, so that closing does not reset
  // the connection before the peer has read the answer.
  struct TLingering {
    int Socket;
    std::chrono::steady_clock::time_point Until;
  };
  void AcceptLoop();
  // Under theLock: true when the new connection may take a place (after making room
  // when it can); otherwise aWhy names the limit.
  bool MakeRoom(const std::string& aAddress, std::string& aWhy);
  void Release(TEntry& aEntry);  // under theLock
  void Refuse(int aSocket, bool aAnswer);
  void ServeLingering(std::vector<pollfd>& aFds, size_t aFirst);
  // aKind 0: refusals, 1: evictions; each at most one line a second.
  void LogLimited(int aKind, const std::string& aText);
  void FlushLimitedLog(bool aForce);
  void RunConnection(TEntry& aEntry, std::shared_ptr<TVmTlsContext> aTls);
  void Reap(bool aAll);
  void Log(TVmNetLogLevel aLevel, const std::string& aText);

  std::chrono::steady_clock::time_point AgeNow() const;

  THandler theHandler;
  TVmTcpLimits theLimits;
  TVmNetLog theLog;
  TAgeClock theAgeClock;
  int theListener = -1;
  int theStopFd = -1;
  uint16_t thePort = 0;
  std::thread theAcceptThread;
  std::mutex theLock;  // the connection list, the counts and the TLS context
  std::list<TEntry> theEntries;
  size_t theOpenCount = 0;
  std::unordered_map<std::string, size_t> theOpenByAddress;
  std::shared_ptr<TVmTlsContext> theTls;
  // Accept thread only.
  std::vector<TLingering> theLingering;
  std::chrono::steady_clock::time_point theLastLimitLog[2]{};
  size_t theUnloggedLimitLines[2]{};
};

}  // namespace vm
