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
// Frames read may be masked or not. A message is the payload of a text or binary
// frame and its continuation frames up to the one with FIN; pings (answered with a
// pong carrying the same payload), pongs and close frames may come between the
// fragments. A message larger than MaxMessageBytes closes the connection with status
// 1009; broken framing closes it with 1002; a close frame is answered with a close
// frame carrying the same status, and the connection ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "uVmTcpServer.h"

namespace qa {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum TWsOpcode : uint8_t {
  opContinuation = 0,
  opText = 1,
  opBinary = 2,
  opClose = 8,
  opPing = 9,
  opPong = 10
};

struct TWsLimits {
  size_t MaxHandshakeBytes = 16 * 1024;
  int HandshakeTimeoutMs = 10000;
  // A message that has begun must go on arriving: no gap longer than this.
  int ReadTimeoutMs = 30000;
  size_t MaxMessageBytes = 64u << 20;
};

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
// A close frame with a status code and a reason.
std::string EncodeCloseFrame(uint16_t aStatus, std::string_view aReason);

enum class THandshakeResult { hrAccepted, hrBadRequest, hrForbidden, hrTimeout, hrClosed };

enum class TReadResult {
  rrMessage,   // aMessage holds one message
  rrNone,      // nothing to hand on (a control frame, a stray continuation, no data yet)
  rrClosed,    // the peer closed or the connection broke
  rrTooLarge,  // closed with 1009
  rrProtocol,  // closed with 1002
  rrTimeout    // a started message stalled; closed
};

// One WebSocket connection, used by the connection's own thread only.
class TWebSocketConnection {
 public:
  TWebSocketConnection(vm::TVmTcpConnection& aConnection, TWsLimits aLimits);

  // Reads and answers the opening handshake. aOriginAllowed decides on an Origin
  // header when the request has one. aBeforeAnswer runs once the request is
  // accepted, just before the answer is sent. aDetail tells why a request was refused.
  THandshakeResult Handshake(const std::function<bool(const std::string&)>& aOriginAllowed,
                             const std::function<void()>& aBeforeAnswer, std::string& aDetail);
  const THeaders& RequestHeaders() const { return theHeaders; }

  // True when bytes wait in this object's own buffer (sent right after the handshake).
  bool HasBufferedData() const { return thePos < theBuffer.size(); }
  // Reads the next message. Without buffered data the first byte is not waited for.
  TReadResult ReadMessage(std::string& aMessage);

  bool WriteFrame(std::string_view aPayload, uint8_t aOpcode);
  bool WriteText(std::string_view aText) { return WriteFrame(aText, opText); }
  // Sends a close frame and ends the connection.
  void Close(uint16_t aStatus, std::string_view aReason);

  vm::TVmTcpConnection& Connection() { return theConnection; }

 private:
  // Fills the buffer until it holds aCount unread bytes; false on close or time-out.
  bool Fill(size_t aCount, int aTimeoutMs, bool& aTimedOut);
  bool ReadBytes(void* aOut, size_t aCount, bool& aTimedOut);

  vm::TVmTcpConnection& theConnection;
  TWsLimits theLimits;
  THeaders theHeaders;
  std::string theBuffer;
  size_t thePos = 0;
};

}  // namespace qa
