// The WebSocket side of the job server (RFC 6455 over one TCP or TLS connection).
//
// Opening handshake: the request is collected up to its blank line (at most
// MaxHandshakeBytes, within HandshakeTimeoutMs). It is accepted when it is a GET
// whose "Upgrade" header names websocket and that carries a "Sec-WebSocket-Key";
// header names compare without regard to case. A malformed request is answered with
// 400 and closed; a browser origin that is not allowed with 403. The answer to an
// accepted request is exactly
//   HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n
//   Sec-WebSocket-Accept: <Base64(SHA-1(key + GUID))>\r\n\r\n
//
// Frames written by the server carry FIN and no mask; one message is one frame.
// A message is the payload of a text or binary frame and its continuation frames up
// to the one with FIN; pings (answered with a pong carrying the same payload), pongs
// and close frames may come between the fragments. The connection is closed with a
// close frame of RFC 6455 (sections 5 and 7.4) when the client breaks the protocol:
//   1002  a reserved bit or opcode, an unmasked frame, a broken control frame, a
//         continuation without a message or a message inside another, a close
//         frame with one byte or a status a client may not send;
//   1007  a text message or close reason that is no UTF-8;
//   1009  a message larger than MaxMessageBytes, or one whose bytes the shared
//         budget of messages being read (TMessageMemoryBudget) cannot take.
// A valid close frame is answered with a close frame carrying the same status (none
// when it had none), and the connection ends. Every close frame the server sends
// carries a status a server may send. A connection the server ends itself (its stop:
// 1001) sends its close frame and waits a while for the client's (CloseAndWait), so
// that the client sees a closing handshake and not a broken connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "uVmTcpServer.h"

namespace qa {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The answer to a connection refused for the connection limits, before its handshake.
inline constexpr std::string_view kServiceUnavailableAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

enum TWsOpcode : uint8_t {
  opContinuation = 0,
  opText = 1,
  opBinary = 2,
  opClose = 8,
  opPing = 9,
  opPong = 10
};

// The memory that the messages being read and parsed at once may take together,
// shared by every connection of a server. Any thread.
class TMessageMemoryBudget {
 public:
  explicit TMessageMemoryBudget(size_t aLimit) : theLimit(aLimit) {}
  // False (and nothing taken) when the bytes do not fit.
  bool TryTake(size_t aBytes);
  void Give(size_t aBytes);
  size_t InUse() const { return theInUse.load(); }
  size_t Limit() const { return theLimit; }

 private:
  const size_t theLimit;
  std::atomic<size_t> theInUse{0};
};

// One message's share of a budget: taken while its bytes arrive and its document is
// built, given back when the message has been handled. Without a budget nothing is
// counted and every Take succeeds.
class TMessageMemory {
 public:
  explicit TMessageMemory(TMessageMemoryBudget* aBudget) : theBudget(aBudget) {}
  ~TMessageMemory() { GiveBack(); }
  TMessageMemory(const TMessageMemory&) = delete;
  TMessageMemory& operator=(const TMessageMemory&) = delete;
  bool Take(size_t aBytes);
  // Gives back part of what was taken (at most all of it).
  void Give(size_t aBytes);
  void GiveBack();
  size_t Taken() const { return theTaken; }
  TMessageMemoryBudget* Budget() const { return theBudget; }

 private:
  TMessageMemoryBudget* theBudget;
  size_t theTaken = 0;
};

struct TWsLimits {
  size_t MaxHandshakeBytes = 16 * 1024;
  int HandshakeTimeoutMs = 10000;
  // A message that has begun must go on arriving: no gap longer than this.
  int ReadTimeoutMs = 30000;
  size_t MaxMessageBytes = 64u << 20;
  TMessageMemoryBudget* Budget = nullptr;  // not owned; none: not counted
};

// Close statuses (RFC 6455 section 7.4.1).
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseInvalidData = 1007;
inline constexpr uint16_t kClosePolicyViolation = 1008;
inline constexpr uint16_t kCloseTooBig = 1009;
inline constexpr uint16_t kCloseInternalError = 1011;
// Whether a peer may send the status in a close frame: 1000-1003, 1007-1014 and
// the ranges for libraries and applications, 3000-4999. 1004-1006 and 1015 are
// reserved and never sent; the rest is undefined.
bool IsValidCloseStatus(uint16_t aStatus);

// Header names compare without regard to ASCII case.
struct TCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using THeaders = std::map<std::string, std::string, TCaseInsensitiveLess>;

// Splits the header lines of a request (after its first line) at the first colon;
// names and values are trimmed; a later line of the same name replaces the earlier.
THeaders ParseHeaders(std::string_view aText);

// Base64 of the SHA-1 of the trimmed key followed by the GUID.
std::string WebSocketAcceptValue(std::string_view aKey);

// One frame as the server writes it.
std::string EncodeFrame(std::string_view aPayload, uint8_t aOpcode);
// A close frame with a status code and a reason (at most 123 bytes of it, cut between
// two UTF-8 characters); status 0: a close frame without status (and without reason).
std::string EncodeCloseFrame(uint16_t aStatus, std::string_view aReason);

enum class THandshakeResult { hrAccepted, hrBadRequest, hrForbidden, hrUnavailable, hrTimeout, hrClosed };

enum class TReadResult {
  rrMessage,      // aMessage holds one message
  rrNone,         // nothing to hand on (a control frame, no data yet)
  rrClosed,       // the peer closed or the connection broke
  rrTooLarge,     // larger than MaxMessageBytes: closed with 1009
  rrNoMemory,     // the budget could not take the message: closed with 1009
  rrProtocol,     // closed with 1002 (CloseReason says why)
  rrInvalidText,  // closed with 1007
  rrTimeout       // a started message stalled; closed
};

// One WebSocket connection, used by the connection's own thread only.
class TWebSocketConnection {
 public:
  TWebSocketConnection(vm::TVmTcpConnection& aConnection, TWsLimits aLimits);

  // Reads and answers the opening handshake. aOriginAllowed decides on an Origin
  // header when the request has one. aBeforeAnswer runs once the request is
  // accepted, just before the answer is sent; when it returns false the request is
  // answered 503 instead (hrUnavailable). aDetail tells why a request was refused.
  THandshakeResult Handshake(const std::function<bool(const std::string&)>& aOriginAllowed,
                             const std::function<bool()>& aBeforeAnswer, std::string& aDetail);
  const THeaders& RequestHeaders() const { return theHeaders; }

  // True when bytes wait in this object's own buffer (sent right after the handshake).
  bool HasBufferedData() const { return thePos < theBuffer.size(); }
  // Reads the next message. Without buffered data the first byte is not waited for.
  // The message's bytes are taken from the budget as they arrive; the document built
  // from it may take more through MessageMemory. FinishMessage frees the message and
  // gives its memory back.
  TReadResult ReadMessage(std::string& aMessage);
  TMessageMemory& MessageMemory() { return theMemory; }
  void FinishMessage(std::string& aMessage);
  // Why the connection was closed with 1002 or 1007.
  const std::string& CloseReason() const { return theCloseReason; }

  bool WriteFrame(std::string_view aPayload, uint8_t aOpcode);
  bool WriteText(std::string_view aText) { return WriteFrame(aText, opText); }
  // Sends a close frame (status 0: without status) and ends the connection. Once a
  // close frame has gone out, no other frame follows it.
  void Close(uint16_t aStatus, std::string_view aReason);
  // Sends a close frame, then reads (and drops) what the client still sends until its
  // close frame comes, the connection ends or aTimeoutMs has passed, and ends the
  // connection.
  void CloseAndWait(uint16_t aStatus, std::string_view aReason, int aTimeoutMs);

  vm::TVmTcpConnection& Connection() { return theConnection; }

 private:
  TReadResult Fail(uint16_t aStatus, std::string aReason);
  // The same, the message read so far given back to the budget first: a client that has
  // the close frame finds the memory free again.
  TReadResult Fail(std::string& aMessage, uint16_t aStatus, std::string aReason);
  // Makes room for aSize bytes of message, taking what it costs from the budget.
  bool Grow(std::string& aMessage, size_t aSize, uint64_t aFrameLeft);
  // Fills the buffer until it holds aCount unread bytes; false on close or time-out.
  bool Fill(size_t aCount, int aTimeoutMs, bool& aTimedOut);
  bool ReadBytes(void* aOut, size_t aCount, bool& aTimedOut);

  vm::TVmTcpConnection& theConnection;
  TWsLimits theLimits;
  THeaders theHeaders;
  std::string theBuffer;
  size_t thePos = 0;
  TMessageMemory theMemory;
  std::string theCloseReason;
  bool theCloseSent = false;
};

}  // namespace qa
