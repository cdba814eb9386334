/*
 * Serves one client connection of the WebSocket protocol over a TCP connection, from the HTTP
 * upgrade to the closing handshake. Handshake must come first: it reads the request into theBuffer
 * and leaves there whatever followed it, and the frame reader uses up those bytes before it reads
 * the connection again. ReadMessage joins and unmasks frames into one message and answers pings
 * and close frames itself. The memory of a message is charged to a budget through theMemory before
 * it is allocated, and FinishMessage gives it back. theCloseSent makes sure that one close frame
 * goes out at most, whichever side begins the closing.
 */
#include "uWebSocketServer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "uVmCodePage.h"
#include "uVmLog.h"

namespace qa {

namespace {

// ASCII letters only and independent of the locale, so header names and tokens compare the same on
// every machine.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A carriage return is taken off at the end only; blanks and tabs go from both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated list holds the token.
bool ListHas(std::string_view aList, std::string_view aToken) {
  size_t start = 0;
  for (;;) {
    size_t comma = aList.find(',', start);
    // For "h2c, WebSocket" the first item is "h2c"; the next search starts at 4, and " WebSocket"
    // is trimmed and matches "websocket". A trailing comma just gives an empty last item.
    std::string_view item = Trim(aList.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (EqualsIgnoreCase(item, aToken)) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as a control character.
bool HasControlCharacters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// Sent with sizeof - 1, as the array's closing NUL is no part of the answer.
const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char kForbidden[] = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace

// Names that differ only in case are equivalent in this order, so a map using it finds "upgrade"
// under "Upgrade".
bool TCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// Lines without a colon or without a name are passed over, not refused. When a name comes twice,
// the later value replaces the earlier one.
THeaders ParseHeaders(std::string_view aText) {
  THeaders headers;
  size_t start = 0;
  while (start < aText.size()) {
    size_t end = aText.find("\r\n", start);
    std::string_view line = aText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? aText.size() : end + 2;
    // The first colon separates, so a value may hold more of them: "Host: a:80" gives "a:80".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, colon));
    if (name.empty()) continue;
    headers[std::string(name)] = std::string(Trim(line.substr(colon + 1)));
  }
  return headers;
}

// The proof that the server understood the upgrade: SHA-1 over the key and the protocol's fixed
// GUID, in Base64. The 20 bytes of the digest become 28 characters.
std::string WebSocketAcceptValue(std::string_view aKey) {
  std::string text(Trim(aKey));
  text += kWebSocketGuid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a NUL, hence the
  // extra byte.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
}

// Builds a whole message in one unmasked frame, as a server must send it: the final bit is always
// set. The header takes 2, 4 or 10 bytes, depending on the payload's size.
std::string EncodeFrame(std::string_view aPayload, uint8_t aOpcode) {
  std::string frame;
  const uint64_t size = aPayload.size();
  frame.reserve(aPayload.size() + 10);
  frame += static_cast<char>(0x80 | (aOpcode & 0x0F));
  if (size <= 125) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    // 126 announces a length of two bytes, high byte first: a payload of 300 bytes gives 126,
    // 0x01, 0x2C.
    frame += static_cast<char>(126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  frame.append(aPayload);
  return frame;
}

// The gaps are deliberate: 1005, 1006 and 1015 are reserved for local use and must never stand in
// a close frame, and 1004 has no meaning assigned.
bool IsValidCloseStatus(uint16_t aStatus) {
  return (aStatus >= 1000 && aStatus <= 1003) || (aStatus >= 1007 && aStatus <= 1014) ||
         (aStatus >= 3000 && aStatus <= 4999);
}

bool TMessageMemoryBudget::TryTake(size_t aBytes) {
  size_t used = theInUse.load();
  do {
    // Written as a subtraction so that nothing overflows; the first test keeps theLimit - aBytes
    // from wrapping. With a limit of 100 and 70 in use, 40 is refused (70 > 60) and 30 still fits.
    // A failed exchange reloads used, and the test runs again.
    if (aBytes > theLimit || used > theLimit - aBytes) return false;
  } while (!theInUse.compare_exchange_weak(used, used + aBytes));
  return true;
}

// Only bytes that TryTake granted may come back: the counter is unsigned, and a surplus would wrap
// it round to a huge use.
void TMessageMemoryBudget::Give(size_t aBytes) { theInUse.fetch_sub(aBytes); }

// Without a budget every request succeeds and nothing is counted, so theTaken stays 0 and the
// give-back methods do nothing.
bool TMessageMemory::Take(size_t aBytes) {
  if (!theBudget) return true;
  if (!theBudget->TryTake(aBytes)) return false;
  theTaken += aBytes;
  return true;
}

void TMessageMemory::Give(size_t aBytes) {
  // Capped at what was taken: a string has some capacity of its own before the first Take, and
  // Grow passes that in too.
  aBytes = std::min(aBytes, theTaken);
  if (theBudget && aBytes > 0) theBudget->Give(aBytes);
  theTaken -= aBytes;
}

void TMessageMemory::GiveBack() {
  if (theBudget && theTaken > 0) theBudget->Give(theTaken);
  theTaken = 0;
}

std::string EncodeCloseFrame(uint16_t aStatus, std::string_view aReason) {
  // Status 0 stands for "no status": the frame goes out empty and the reason is dropped.
  if (aStatus == 0) return EncodeFrame({}, opClose);
  std::string payload;
  payload += static_cast<char>(aStatus >> 8);
  payload += static_cast<char>(aStatus & 0xFF);
  // At most 123 bytes of reason, cut before a character, never inside one.
  size_t length = std::min<size_t>(aReason.size(), 123);
  // If a three-byte character fills bytes 122 to 124, byte 123 is a continuation byte; length
  // steps back to 122 and the whole character is left out. With the two status bytes the payload
  // stays within the 125 a control frame may have.
  if (length < aReason.size())
    while (length > 0 && (static_cast<unsigned char>(aReason[length]) & 0xC0) == 0x80) --length;
  payload.append(aReason.substr(0, length));
  return EncodeFrame(payload, opClose);
}

TWebSocketConnection::TWebSocketConnection(vm::TVmTcpConnection& aConnection, TWsLimits aLimits)
    : theConnection(aConnection), theLimits(aLimits), theMemory(aLimits.Budget) {}

// Reads the request up to its blank line, checks it and answers 101, all reading under one
// deadline. Every result but hrAccepted sets aDetail; a time-out or a closed connection gets no
// HTTP answer.
THandshakeResult TWebSocketConnection::Handshake(const std::function<bool(const std::string&)>& aOriginAllowed,
                                                 const std::function<bool()>& aBeforeAnswer, std::string& aDetail) {
  using TClock = std::chrono::steady_clock;
  const auto deadline = TClock::now() + std::chrono::milliseconds(theLimits.HandshakeTimeoutMs);
  size_t end;
  size_t searchFrom = 0;
  for (;;) {
    end = theBuffer.find("\r\n\r\n", searchFrom);
    if (end != std::string::npos) break;
    // The blank line may arrive split over two reads, so the last three bytes are searched again:
    // with 100 bytes buffered the next search starts at 97.
    searchFrom = theBuffer.size() < 3 ? 0 : theBuffer.size() - 3;
    if (theBuffer.size() >= theLimits.MaxHandshakeBytes) {
      aDetail = "request header larger than " + std::to_string(theLimits.MaxHandshakeBytes) + " bytes";
      theConnection.Write(kBadRequest, sizeof(kBadRequest) - 1);
      return THandshakeResult::hrBadRequest;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) {
      aDetail = "no complete request within the time-out";
      return THandshakeResult::hrTimeout;
    }
    char chunk[4096];
    // Never reads past the limit, so theBuffer cannot outgrow MaxHandshakeBytes; the test above
    // leaves room for at least one byte.
    const size_t room = std::min(sizeof(chunk), theLimits.MaxHandshakeBytes - theBuffer.size());
    ptrdiff_t got = theConnection.Read(chunk, room, static_cast<int>(left));
    if (got < 0) {
      aDetail = "closed during the handshake";
      return THandshakeResult::hrClosed;
    }
    theBuffer.append(chunk, static_cast<size_t>(got));
  }
  thePos = end + 4;
  // Keeps the line end of the last header line, so the request line always has a "\r\n" to be
  // found, even when no header follows.
  std::string_view request(theBuffer.data(), end + 2);
  const size_t lineEnd = request.find("\r\n");
  std::string_view line = request.substr(0, lineEnd);
  theHeaders = ParseHeaders(request.substr(lineEnd + 2));

  auto refuse = [&](std::string aWhy) {
    aDetail = std::move(aWhy);
    theConnection.Write(kBadRequest, sizeof(kBadRequest) - 1);
    return THandshakeResult::hrBadRequest;
  };
  const size_t firstBlank = line.find(' ');
  const size_t lastBlank = line.rfind(' ');
  // "GET /chat HTTP/1.1" has its blanks at 3 and 9; a line with a single blank has both at the
  // same place and is refused.
  if (firstBlank == std::string_view::npos || lastBlank == firstBlank || line.substr(0, firstBlank) != "GET" ||
      line.substr(lastBlank + 1).substr(0, 7) != "HTTP/1.")
    return refuse("not a GET request of HTTP/1.x");
  auto upgrade = theHeaders.find("Upgrade");
  if (upgrade == theHeaders.end() || !ListHas(upgrade->second, "websocket")) return refuse("no Upgrade: websocket");
  auto key = theHeaders.find("Sec-WebSocket-Key");
  if (key == theHeaders.end() || key->second.empty() || HasControlCharacters(key->second))
    return refuse("no Sec-WebSocket-Key");
  auto origin = theHeaders.find("Origin");
  // A request without an Origin header passes, as does any origin when no check was given.
  if (origin != theHeaders.end() && aOriginAllowed && !aOriginAllowed(origin->second)) {
    aDetail = "origin " + vm::VmQuoteForLog(origin->second) + " is not allowed";
    theConnection.Write(kForbidden, sizeof(kForbidden) - 1);
    return THandshakeResult::hrForbidden;
  }
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  answer += WebSocketAcceptValue(key->second);
  answer += "\r\n\r\n";
  // Asked last, when the request is known to be good, and before the client hears that it is
  // accepted. The write below can still fail after aBeforeAnswer agreed; the result is then
  // hrClosed.
  if (aBeforeAnswer && !aBeforeAnswer()) {
    aDetail = "the server takes no new connection";
    theConnection.Write(kServiceUnavailableAnswer.data(), kServiceUnavailableAnswer.size());
    return THandshakeResult::hrUnavailable;
  }
  if (!theConnection.Write(answer)) {
    aDetail = "closed during the handshake";
    return THandshakeResult::hrClosed;
  }
  // Keep only what followed the request: the first frames, when the client did not wait.
  theBuffer.erase(0, thePos);
  thePos = 0;
  return THandshakeResult::hrAccepted;
}

// Reads until aCount unread bytes are buffered. False with aTimedOut set means that nothing came
// in time, false without it that the connection ended.
bool TWebSocketConnection::Fill(size_t aCount, int aTimeoutMs, bool& aTimedOut) {
  aTimedOut = false;
  if (thePos > 0 && thePos == theBuffer.size()) {
    theBuffer.clear();
    thePos = 0;
  }
  while (theBuffer.size() - thePos < aCount) {
    char chunk[16384];
    ptrdiff_t got = theConnection.Read(chunk, sizeof(chunk), aTimeoutMs);
    if (got < 0) return false;
    if (got == 0) {
      aTimedOut = true;
      return false;
    }
    theBuffer.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Takes buffered bytes first, then reads the connection, where the time-out holds for each read,
// not for the whole count. Bytes taken before a failure are gone from the buffer, so the same read
// cannot be tried again.
bool TWebSocketConnection::ReadBytes(void* aOut, size_t aCount, bool& aTimedOut) {
  aTimedOut = false;
  auto* out = static_cast<char*>(aOut);
  const size_t buffered = std::min(aCount, theBuffer.size() - thePos);
  std::memcpy(out, theBuffer.data() + thePos, buffered);
  thePos += buffered;
  if (thePos == theBuffer.size()) {
    theBuffer.clear();
    thePos = 0;
  }
  size_t done = buffered;
  // The rest straight into the caller's memory: a large payload is not copied twice.
  while (done < aCount) {
    ptrdiff_t got = theConnection.Read(out + done, aCount - done, theLimits.ReadTimeoutMs);
    if (got < 0) return false;
    if (got == 0) {
      aTimedOut = true;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Keeps the reason in theCloseReason, sends the close frame and shuts the connection down. Only
// kCloseInvalidData gives rrInvalidText.
TReadResult TWebSocketConnection::Fail(uint16_t aStatus, std::string aReason) {
  theCloseReason = std::move(aReason);
  Close(aStatus, theCloseReason);
  return aStatus == kCloseInvalidData ? TReadResult::rrInvalidText : TReadResult::rrProtocol;
}

TReadResult TWebSocketConnection::Fail(std::string& aMessage, uint16_t aStatus, std::string aReason) {
  FinishMessage(aMessage);
  return Fail(aStatus, std::move(aReason));
}

// Makes room for aSize bytes, charging the budget before allocating. A frame of 5 MiB, read in
// steps of 1 MiB under a larger limit, asks for 1, 2, 4 and then 5 MiB, as doubling to 8 would
// exceed what the frame can bring.
bool TWebSocketConnection::Grow(std::string& aMessage, size_t aSize, uint64_t aFrameLeft) {
  const size_t capacity = aMessage.capacity();
  if (aSize <= capacity) return true;
  // Doubling keeps the copies few; it stops at what this frame can still bring, so
  // a message in one frame takes no more than its size.
  size_t wanted = std::max(aSize, std::min<size_t>(2 * capacity, theLimits.MaxMessageBytes));
  wanted = std::min<uint64_t>(wanted, aMessage.size() + aFrameLeft);
  wanted = std::max(wanted, aSize);
  // While the bytes move, the old buffer and the new one are both there.
  if (!theMemory.Take(wanted)) return false;
  aMessage.reserve(wanted);
  theMemory.Give(capacity);
  return true;
}

void TWebSocketConnection::FinishMessage(std::string& aMessage) {
  // Swapped with an empty string because clear() would keep the capacity; the memory is freed
  // before the budget hears of it.
  std::string().swap(aMessage);
  theMemory.GiveBack();
}

// Returns rrNone when nothing is waiting, or after a ping or pong outside a message. Once a
// fragmented message has begun, the call stays until it is complete or fails, as started and text
// live only here. A time-out or a lost connection in mid-message leaves the partial bytes in
// aMessage until FinishMessage.
TReadResult TWebSocketConnection::ReadMessage(std::string& aMessage) {
  FinishMessage(aMessage);
  bool started = false;
  bool text = false;
  bool first = true;
  for (;;) {
    bool timedOut = false;
    uint8_t head[2];
    if (first && !HasBufferedData()) {
      // Only what has arrived: a pass must not wait here for a client that sent
      // bytes of the transport only (a TLS record without data).
      if (!Fill(1, 0, timedOut)) return timedOut ? TReadResult::rrNone : TReadResult::rrClosed;
    }
    first = false;
    if (!ReadBytes(head, 2, timedOut)) return timedOut ? TReadResult::rrTimeout : TReadResult::rrClosed;
    const bool fin = (head[0] & 0x80) != 0;
    const uint8_t opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    uint64_t length = head[1] & 0x7F;
    // No extension is ever agreed, so no reserved bit may be set.
    if ((head[0] & 0x70) != 0) return Fail(aMessage, kCloseProtocolError, "Reserved bits set");
    if ((opcode >= 3 && opcode <= 7) || opcode >= 11) return Fail(aMessage, kCloseProtocolError, "Reserved opcode");
    if (!masked) return Fail(aMessage, kCloseProtocolError, "Unmasked client frame");
    if (length == 126) {
      uint8_t ext[2];
      if (!ReadBytes(ext, 2, timedOut)) return timedOut ? TReadResult::rrTimeout : TReadResult::rrClosed;
      length = (uint64_t(ext[0]) << 8) | ext[1];
      // A length takes the fewest bytes that hold it (RFC 6455, 5.2).
      if (length < 126) return Fail(aMessage, kCloseProtocolError, "Frame length not in its shortest form");
    } else if (length == 127) {
      uint8_t ext[8];
      if (!ReadBytes(ext, 8, timedOut)) return timedOut ? TReadResult::rrTimeout : TReadResult::rrClosed;
      length = 0;
      for (uint8_t b : ext) length = (length << 8) | b;
      if (length >> 63) return Fail(aMessage, kCloseProtocolError, "Invalid frame length");
      if (length <= 0xFFFF) return Fail(aMessage, kCloseProtocolError, "Frame length not in its shortest form");
    }
    const bool control = opcode >= 8;
    if (control && (!fin || length > 125)) return Fail(aMessage, kCloseProtocolError, "Invalid control frame");
    if (!control) {
      if (opcode == opContinuation && !started) return Fail(aMessage, kCloseProtocolError, "Continuation without a message");
      if (opcode != opContinuation && started) return Fail(aMessage, kCloseProtocolError, "Message interleaved with another");
    }
    const uint64_t limit = theLimits.MaxMessageBytes;
    // Tested before any payload is read. The first comparison also keeps the sum in the second
    // from overflowing, as length can be close to 2^63.
    if (!control && (length > limit || aMessage.size() + length > limit)) {
      FinishMessage(aMessage);
      Close(kCloseTooBig, "Message too big");
      return TReadResult::rrTooLarge;
    }
    uint8_t mask[4] = {0, 0, 0, 0};
    if (!ReadBytes(mask, 4, timedOut)) return timedOut ? TReadResult::rrTimeout : TReadResult::rrClosed;

    // Control frames may come between the fragments of a message; their own buffer leaves the part
    // collected so far untouched.
    std::string controlPayload;
    std::string* target = control ? &controlPayload : &aMessage;
    const size_t offset = target->size();
    // The buffer grows with the bytes that arrive, not with the length claimed.
    for (uint64_t left = length; left > 0;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1u << 20));
      const size_t at = target->size();
      if (!control && !Grow(aMessage, at + chunk, left)) {
        FinishMessage(aMessage);
        Close(kCloseTooBig, "Out of memory for messages");
        return TReadResult::rrNoMemory;
      }
      // Stays within the capacity that Grow has charged, so a data frame's resize allocates
      // nothing uncounted.
      target->resize(at + chunk);
      if (!ReadBytes(target->data() + at, chunk, timedOut))
        return timedOut ? TReadResult::rrTimeout : TReadResult::rrClosed;
      left -= chunk;
    }
    // The mask starts anew with each frame, so i counts from the frame's first byte; the fragments
    // before offset are already unmasked.
    for (size_t i = 0; i < length; ++i) (*target)[offset + i] = static_cast<char>((*target)[offset + i] ^ mask[i % 4]);

    switch (opcode) {
      case opClose: {
        if (controlPayload.empty()) {
          Close(0, "");
          return TReadResult::rrClosed;
        }
        if (controlPayload.size() == 1) return Fail(aMessage, kCloseProtocolError, "Close frame with one byte");
        // High byte first: 0x03 0xE8 gives 1000. The casts keep bytes from 0x80 up from being
        // sign-extended.
        const auto status = static_cast<uint16_t>((uint8_t(controlPayload[0]) << 8) | uint8_t(controlPayload[1]));
        if (!IsValidCloseStatus(status)) return Fail(aMessage, kCloseProtocolError, "Invalid close status");
        if (!vm::TVmCodePage::IsValidUtf8(std::string_view(controlPayload).substr(2)))
          return Fail(aMessage, kCloseInvalidData, "Close reason is no UTF-8");
        // Echoes the client's status without its reason. When our close frame went out earlier,
        // this only shuts the connection down.
        Close(status, "");
        return TReadResult::rrClosed;
      }
      case opPing:
        // After the server's close frame only the client's close frame is awaited.
        if (!theCloseSent && !WriteFrame(controlPayload, opPong)) return TReadResult::rrClosed;
        if (!started) return TReadResult::rrNone;
        continue;
      case opPong:
        if (!started) return TReadResult::rrNone;
        continue;
      default:  // text, binary, continuation
        if (!started) {
          started = true;
          // The first frame alone sets the type; the frames that continue it carry opcode 0.
          text = opcode == opText;
        }
        if (!fin) continue;
        // Checked on the whole message, since a character may be split between two fragments.
        if (text && !vm::TVmCodePage::IsValidUtf8(aMessage)) return Fail(aMessage, kCloseInvalidData, "Text is no UTF-8");
        return TReadResult::rrMessage;
    }
  }
}

bool TWebSocketConnection::WriteFrame(std::string_view aPayload, uint8_t aOpcode) {
  return theConnection.Write(EncodeFrame(aPayload, aOpcode));
}

// May be called repeatedly: later calls send no second close frame and only repeat the shutdown.
void TWebSocketConnection::Close(uint16_t aStatus, std::string_view aReason) {
  if (!theCloseSent) {
    theCloseSent = true;
    theConnection.Write(EncodeCloseFrame(aStatus, aReason));
  }
  theConnection.Shutdown();
}

// Begins the closing handshake and gives the client up to aTimeoutMs to answer. There is no wait
// when a close frame was sent before or this one cannot be written; a time-out of 0 or less shuts
// down right after sending.
void TWebSocketConnection::CloseAndWait(uint16_t aStatus, std::string_view aReason, int aTimeoutMs) {
  using TClock = std::chrono::steady_clock;
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(aTimeoutMs, 0));
  if (theCloseSent || !theConnection.Write(EncodeCloseFrame(aStatus, aReason))) {
    theCloseSent = true;
    theConnection.Shutdown();
    return;
  }
  // Set before reading, so that ReadMessage leaves pings unanswered and its Close sends no second
  // close frame.
  theCloseSent = true;
  std::string message;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) break;
    // Bytes already buffered are read at once; waiting on the connection for them could use up the
    // whole time.
    if (!HasBufferedData()) {
      const auto wait = theConnection.Wait(static_cast<int>(left));
      if (wait == vm::TVmTcpConnection::TWait::wClosed) break;
      if (wait != vm::TVmTcpConnection::TWait::wReadable) continue;
    }
    // The client's close frame ends the read (rrClosed); messages it sent before it
    // saw ours go unanswered, as the closing handshake has begun.
    const TReadResult read = ReadMessage(message);
    FinishMessage(message);
    if (read != TReadResult::rrMessage && read != TReadResult::rrNone) break;
  }
  theConnection.Shutdown();
}

}  // namespace qa
