// The WebSocket transport, byte by byte: handshake answers, frame headers, masking,
// control frames between fragments and the size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WsTestClient.h"
#include "uQaServer.h"
#include "uVmCodePage.h"
#include "uWebSocketServer.h"

using namespace qa;
using qa_test::TFrame;
using qa_test::TWsTestClient;

namespace {

// These settings change only the bind address, so every other limit keeps its default. A test that
// needs a tighter limit takes this value, alters one or two members and passes it to Start.
TQaServerSettings LoopbackSettings() {
  TQaServerSettings settings;
  settings.BindAddress = "127.0.0.1";
  return settings;
}

const std::string kWsStatusRequest = R"({"id":1,"cmd":"cmdGetStatus"})";
// Replies are compared with this as whole text, so the order of the members and the missing blanks
// count too. It holds only while no job is queued or running, and no test here adds one.
const std::string kWsIdleStatus = R"({"id":1,"status":"idle","queueSize":0,"success":true})";

}  // namespace

// The key and its answer are the sample pair of RFC 6455. The second call wraps the same key in
// blanks and a tab: they have to be trimmed before hashing, or the digest would differ.
TEST(WebSocketCodec, AcceptValueOfTheRfcSampleKey) {
  EXPECT_EQ(WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(WebSocketAcceptValue("  dGhlIHNhbXBsZSBub25jZQ==\t"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketCodec, HeadersIgnoreCaseAndTheLaterLineWins) {
  // Five lines leave three entries: "x: 2" replaces "X: 1" because names compare without case, and
  // the line without a colon adds nothing.
  THeaders headers = ParseHeaders("upgrade: WebSocket\r\nSEC-WEBSOCKET-KEY:   abc  \r\nX: 1\r\nx: 2\r\nbroken line\r\n");
  EXPECT_EQ(headers["Upgrade"], "WebSocket");
  EXPECT_EQ(headers["Sec-WebSocket-Key"], "abc");
  EXPECT_EQ(headers["X"], "2");
  EXPECT_EQ(headers.size(), 3u);
}

TEST(WebSocketCodec, ServerFrameHeaders) {
  struct TCase {
    size_t Size;
    std::string Header;
  };
  // The sizes sit on both sides of each change of length form: 125 is the last to fit in the
  // second byte, 126 switches to a marker and two bytes (00 7E), and 65536 to a marker and eight
  // bytes. Headers containing a zero byte are built with an explicit length, as a string made from
  // the bare literal would end at that zero.
  const std::vector<TCase> cases = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const TCase& c : cases) {
    std::string frame = EncodeFrame(std::string(c.Size, 'a'), opText);
    ASSERT_EQ(frame.size(), c.Header.size() + c.Size) << c.Size;
    EXPECT_EQ(frame.substr(0, c.Header.size()), c.Header) << c.Size;
  }
  // The expected literal is split because a, b and c are hex digits: written in one piece they
  // would be read as part of the \x03 escape.
  EXPECT_EQ(EncodeFrame("abc", opPong), "\x8A\x03" "abc");
  // Status 1009 is 03 F1 in network byte order, and the length of 3 counts those two bytes plus
  // the one-byte reason.
  EXPECT_EQ(EncodeCloseFrame(1009, "x"), "\x88\x03\x03\xF1x");
}

// A close frame's reason holds at most 123 bytes, cut between two characters: a peer
// that checks it (as it must) never sees a broken UTF-8 sequence.
TEST(WebSocketCodec, CloseReasonsAreCutBetweenCharacters) {
  // One character each of one, two, three and four UTF-8 bytes.
  for (const std::string& unit : {std::string("a"), std::string("\xC3\xA9"), std::string("\xE2\x82\xAC"),
                                  std::string("\xF0\x9F\x98\x80")}) {
    // Zero to three leading bytes shift the characters against the limit, so that the cut falls at
    // every possible offset within a character.
    for (size_t lead = 0; lead < 4; ++lead) {
      std::string reason(lead, 'x');
      while (reason.size() < 200) reason += unit;
      const std::string frame = EncodeCloseFrame(1007, reason);
      ASSERT_GE(frame.size(), 4u);
      // The text starts after two header bytes and two status bytes. The header stays that short
      // because a control frame's payload is at most 125 bytes, which also leaves 123 for the
      // reason.
      const std::string text = frame.substr(4);
      // The trace number encodes the case: 42 is a four-byte character after two leading bytes.
      SCOPED_TRACE(unit.size() * 10 + lead);
      EXPECT_LE(text.size(), 123u);
      // Dropping an incomplete character costs at most three bytes, so at least 120 remain. With
      // four-byte characters and no lead, 30 of them make 120 and a 31st would need 124.
      EXPECT_GT(text.size(), 119u);
      EXPECT_TRUE(vm::TVmCodePage::IsValidUtf8(text));
      // The text must be a plain prefix of the reason, with no mark added where it was cut.
      EXPECT_EQ(text, reason.substr(0, text.size()));
    }
  }
}

// Each test begins with a running server on default limits; a test that needs others calls Start
// again, which replaces it.
class WebSocketServer : public ::testing::Test {
 protected:
  void SetUp() override { Start(LoopbackSettings()); }
  void Start(TQaServerSettings aSettings) {
    // The old server is destroyed before the new one is built. With the assignment alone, both
    // would exist while the new one starts.
    theServer.reset();
    // Port 0 lets the system choose a free port, so Port() has to be read again after each Start.
    // The empty certificate and key paths go with the unencrypted clients used here.
    theServer = std::make_unique<TQaServer>(0, "", "", "", std::move(aSettings));
  }
  uint16_t Port() const { return theServer->Port(); }
  std::unique_ptr<TQaServer> theServer;
};

TEST_F(WebSocketServer, HandshakeAnswerForTheRfcSampleKey) {
  TWsTestClient client;
  ASSERT_TRUE(client.Connect(Port()));
  ASSERT_TRUE(client.Send(client.HandshakeRequest()));
  // The whole head is compared, so the order of the header lines and the absence of any further
  // line are fixed as well.
  EXPECT_EQ(client.ReceiveHttpHead(),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  ASSERT_TRUE(client.SendText(kWsStatusRequest));
  EXPECT_EQ(client.ReadText(), kWsIdleStatus);
}

TEST_F(WebSocketServer, HandshakeInPiecesWithLowerCaseNamesAndAFrameRightBehind) {
  TWsTestClient client;
  ASSERT_TRUE(client.Connect(Port()));
  const std::string request =
      "GET / HTTP/1.1\r\nhost: x\r\nupgrade: WebSocket\r\nconnection: upgrade\r\n"
      "sec-websocket-key:  dGhlIHNhbXBsZSBub25jZQ==  \r\n\r\n";
  // The first 20 bytes end right after the name "host", so a header line is split between two
  // sends.
  ASSERT_TRUE(client.Send(request.substr(0, 20)));
  // The first frame travels in the same send as the end of the handshake. Bytes read beyond the
  // blank line must be kept as frame data, or the status reply below would never come.
  ASSERT_TRUE(client.Send(request.substr(20) + TWsTestClient::Frame(1, kWsStatusRequest)));
  // Nothing was answered before the blank line: the first bytes are the one answer.
  const std::string head = client.ReceiveHttpHead();
  EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  EXPECT_EQ(client.ReadText(), kWsIdleStatus);
}

TEST_F(WebSocketServer, MalformedRequestsAreAnsweredWith400AndClosed) {
  // The last case has no closing blank line, so the server must refuse it by its size alone
  // instead of waiting for the end of the head. The others are complete heads, each with one thing
  // wrong.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no Upgrade", "GET / HTTP/1.1\r\nSec-WebSocket-Key: a2V5\r\n\r\n"},
      {"other Upgrade", "GET / HTTP/1.1\r\nUpgrade: h2c\r\nSec-WebSocket-Key: a2V5\r\n\r\n"},
      {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"},
      {"empty key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key:   \r\n\r\n"},
      {"POST", "POST / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a2V5\r\n\r\n"},
      {"no version", "GET /\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a2V5\r\n\r\n"},
      {"binary garbage", std::string("\x16\x03\x01\x00\xA5\r\n\r\n", 9)},
      {"header too large", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a')},
  };
  for (const auto& [name, request] : cases) {
    TWsTestClient client;
    ASSERT_TRUE(client.Connect(Port())) << name;
    // The result is not checked: the server may answer and close before it has taken all of the
    // 20000-byte header.
    client.Send(request);
    EXPECT_EQ(client.ReceiveHttpHead().substr(0, 25), "HTTP/1.1 400 Bad Request\r") << name;
    EXPECT_TRUE(client.ClosedByPeer()) << name;
  }
}

TEST_F(WebSocketServer, BrowserOriginsNeedTheSetting) {
  struct TCase {
    std::string Extra;
    std::string Answer;
  };
  // By default even a page served from the loopback address is refused with 403; the first 12
  // characters of the answer reach just to the end of the status code.
  const std::vector<TCase> cases = {
      {"", "HTTP/1.1 101"},                                    // automation clients send none
      {"Origin: null\r\n", "HTTP/1.1 101"},                     // local pages, for the status only
      {"Origin: https://evil.example\r\n", "HTTP/1.1 403"},
      {"Origin: http://127.0.0.1:8000\r\n", "HTTP/1.1 403"},
  };
  for (const TCase& c : cases) {
    TWsTestClient client;
    ASSERT_TRUE(client.Connect(Port()));
    client.Send(client.HandshakeRequest("dGhlIHNhbXBsZSBub25jZQ==", c.Extra));
    EXPECT_EQ(client.ReceiveHttpHead().substr(0, 12), c.Answer) << c.Extra;
  }
  TQaServerSettings settings = LoopbackSettings();
  // This is the very origin refused above, so the setting alone turns its 403 into 101.
  settings.AllowedOrigins = {"http://127.0.0.1:8000"};
  Start(settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Connect(Port()));
  client.Send(client.HandshakeRequest("dGhlIHNhbXBsZSBub25jZQ==", "Origin: http://127.0.0.1:8000\r\n"));
  EXPECT_EQ(client.ReceiveHttpHead().substr(0, 12), "HTTP/1.1 101");
}

TEST_F(WebSocketServer, ClientFramesOfEveryLengthForm) {
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  // The same request padded with blanks to a 7-bit, 16-bit and 64-bit length.
  for (size_t size : {kWsStatusRequest.size(), size_t(125), size_t(126), size_t(200), size_t(65535), size_t(65536),
                      size_t(70000)}) {
    // Every size must be at least that of the request, since the unsigned subtraction would
    // otherwise wrap to a huge count. The request has 29 bytes, so size 125 adds 96 blanks, which
    // JSON allows after the value.
    std::string text = kWsStatusRequest + std::string(size - kWsStatusRequest.size(), ' ');
    ASSERT_TRUE(client.Send(TWsTestClient::Frame(1, text)));
    EXPECT_EQ(client.ReadText(), kWsIdleStatus) << size;
  }
  // A binary frame is read like a text frame.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(2, kWsStatusRequest)));
  EXPECT_EQ(client.ReadText(), kWsIdleStatus);
}

TEST_F(WebSocketServer, PingIsAnsweredAlsoBetweenFragments) {
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, "abc")));
  auto pong = client.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->Header, "\x8A\x03");
  EXPECT_EQ(pong->Payload, "abc");

  // A request in three fragments with a ping and a pong between them.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(1, R"({"id":1,)", false)));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, "p")));
  // Opcode 0 continues the message begun with opcode 1. The three payloads join to exactly
  // kWsStatusRequest, so a control payload mixed into them would spoil the JSON.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(0, R"("cmd":"cmdG)", false)));
  // An unasked-for pong gets no answer: the next frames read are the pong for "p" and then the
  // status reply.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(10, "ignored")));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(0, R"(etStatus"})", true)));
  pong = client.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->Opcode, 10);
  EXPECT_EQ(pong->Payload, "p");
  EXPECT_EQ(client.ReadText(), kWsIdleStatus);
}

TEST_F(WebSocketServer, OversizeMessagesCloseWith1009) {
  TQaServerSettings settings = LoopbackSettings();
  settings.MaxMessageBytes = 1000;
  Start(settings);
  struct TCase {
    std::string Name;
    std::vector<std::string> Frames;
  };
  // The single frame is one byte over the limit. The two fragments of 600 bytes each fit on their
  // own, so the limit has to apply to their sum of 1200. The huge frame stops before its masking
  // key, so the refusal must come from the length field alone.
  const std::vector<TCase> cases = {
      {"one frame", {TWsTestClient::Frame(1, std::string(1001, ' '))}},
      {"fragments", {TWsTestClient::Frame(1, std::string(600, ' '), false), TWsTestClient::Frame(0, std::string(600, ' '))}},
      // Only the header of a frame claiming 2^62 bytes: refused before anything is allocated.
      {"huge length", {std::string("\x81\xFF\x40\x00\x00\x00\x00\x00\x00\x00", 10)}},
  };
  qa_test::TScopedLogCapture log;
  for (const TCase& c : cases) {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port())) << c.Name;
    for (const std::string& f : c.Frames) client.Send(f);
    auto close = client.ReadFrame();
    ASSERT_TRUE(close) << c.Name;
    EXPECT_EQ(close->Opcode, 8) << c.Name;
    // 03 F1 is 1009, the status for a message that is too big.
    EXPECT_EQ(close->Payload.substr(0, 2), "\x03\xF1") << c.Name;
    EXPECT_TRUE(client.ClosedByPeer()) << c.Name;
  }
  // The line follows the close frame: waited for.
  EXPECT_TRUE(log->WaitFor("larger than 1000 bytes: connection closed with 1009"));
  // The server still serves others.
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.SendText(kWsStatusRequest));
  EXPECT_EQ(client.ReadText(), kWsIdleStatus);
}

// A message refused in the middle gives its memory back before its close frame goes out:
// a client that has the close frame and sends again finds the budget as it was (on a
// busy machine its next message was refused with 1009 while the connection that had been
// closed still held its bytes).
TEST_F(WebSocketServer, AMessageRefusedMidwayHoldsNoMemoryOnceItsCloseFrameIsOut) {
  TQaServerSettings settings = LoopbackSettings();
  settings.MaxMessageBytes = 64 * 1024;
  // The budget of 16384 bytes is smaller than the message limit of 65536, so the two can be
  // exceeded separately. The opening fragment of 8000 bytes fits both.
  settings.MessageMemoryBudget = 16 * 1024;
  Start(settings);
  const std::string start = TWsTestClient::Frame(1, std::string(8000, ' '), false);
  struct TCase {
    std::string Name;
    std::vector<std::string> Frames;
    std::string Status;
  };
  // With the opening fragment, 20000 bytes make 28000, over the budget only, while 60000 make
  // 68000, over the message limit as well. The broken frame starts a new binary message while the
  // text message is still open, which is 1002 (03 EA). The byte FF occurs nowhere in UTF-8, which
  // gives 1007 (03 EF).
  const std::vector<TCase> cases = {
      {"over the budget", {start, TWsTestClient::Frame(0, std::string(20000, ' '))}, "\x03\xF1"},
      {"over the message limit", {start, TWsTestClient::Frame(0, std::string(60000, ' '))}, "\x03\xF1"},
      {"a broken frame", {start, std::string("\x82\x80\0\0\0\0", 6)}, "\x03\xEA"},
      {"no UTF-8", {start, TWsTestClient::Frame(0, "\xFF")}, "\x03\xEF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    for (const std::string& f : c.Frames) client.Send(f);
    auto close = client.ReadFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->Opcode, 8);
    EXPECT_EQ(close->Payload.substr(0, 2), c.Status);
    // There is no waiting here: the count must already be zero when the client holds the close
    // frame. It is asked of the server, not of one connection, so bytes kept from an earlier case
    // would show too.
    EXPECT_EQ(theServer->MessageMemoryInUse(), 0u);
  }
}

TEST_F(WebSocketServer, CloseFrameIsAnsweredAndTheConnectionEnds) {
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(8, std::string("\x03\xE8", 2))));
  auto close = client.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->Header, "\x88\x02");
  // The server sends back the client's own status, 1000 (03 E8), and then ends the connection
  // itself.
  EXPECT_EQ(close->Payload, std::string("\x03\xE8", 2));
  EXPECT_TRUE(client.ClosedByPeer());
}

TEST_F(WebSocketServer, BrokenControlFramesCloseWith1002) {
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  // A payload of 126 bytes needs the 16-bit length form, so this frame's length is in its shortest
  // form and only the limit for control frames is broken.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, std::string(126, 'p'))));  // control frames hold at most 125
  auto close = client.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->Opcode, 8);
  EXPECT_EQ(close->Payload.substr(0, 2), "\x03\xEA");
  EXPECT_TRUE(client.ClosedByPeer());
}

// A length in more bytes than it needs breaks RFC 6455 (5.2) as any other malformed
// header does: control and data frames alike, whatever the length claimed.
TEST_F(WebSocketServer, FrameLengthsNotInTheirShortestFormCloseWith1002) {
  // A masked frame whose length takes aLengthBytes (2 or 8) after the second byte.
  auto frame = [](uint8_t aOpcode, const std::string& aPayload, int aLengthBytes) {
    std::string f;
    f += static_cast<char>(0x80 | aOpcode);
    // The high bit marks the frame as masked, and 126 or 127 announces a length of two or eight
    // bytes. This is written whatever the payload's size, which is what makes the length longer
    // than needed.
    f += static_cast<char>(0x80 | (aLengthBytes == 2 ? 126 : 127));
    // The length goes out with its highest byte first: for two bytes the shifts are 8 and 0, so
    // 125 becomes 00 7D.
    for (int s = 8 * (aLengthBytes - 1); s >= 0; s -= 8) f += static_cast<char>((aPayload.size() >> s) & 0xFF);
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(key, 4);
    // Masking XORs each byte with the key byte at its index modulo 4; the receiver undoes it by
    // the same step.
    for (size_t i = 0; i < aPayload.size(); ++i) f += static_cast<char>(aPayload[i] ^ key[i % 4]);
    return f;
  };
  struct TCase {
    const char* Name;
    uint8_t Opcode;
    size_t Size;
    int LengthBytes;
  };
  // Each size would fit a shorter form, up to the edges: 125 still fits the second byte, and 65535
  // still fits 16 bits.
  const TCase cases[] = {
      {"text of 0 bytes in 16 bits", 1, 0, 2},
      {"request in 16 bits", 1, kWsStatusRequest.size(), 2},
      {"text of 125 bytes in 16 bits", 1, 125, 2},
      {"request in 64 bits", 1, kWsStatusRequest.size(), 8},
      {"text of 126 bytes in 64 bits", 1, 126, 8},
      {"text of 65535 bytes in 64 bits", 1, 65535, 8},
      {"ping in 16 bits", 9, 3, 2},
      {"ping in 64 bits", 9, 3, 8},
      {"close in 16 bits", 8, 2, 2},
  };
  qa_test::TScopedLogCapture log;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string payload = c.Opcode == 8 ? std::string("\x03\xE8", 2) : kWsStatusRequest;
    // Resizing cuts or pads to the size of the case: a ping carries the first three bytes of the
    // request, while the 125-byte text is the request and 96 blanks. Such a padded request is
    // answered when its length is in the shortest form, so only the form can cause the refusal.
    payload.resize(c.Size, ' ');
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    ASSERT_TRUE(client.Send(frame(c.Opcode, payload, c.LengthBytes)));
    auto close = client.ReadFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->Opcode, 8);
    EXPECT_EQ(close->Payload.substr(0, 2), "\x03\xEA");
    EXPECT_TRUE(client.ClosedByPeer());
  }
  EXPECT_TRUE(log->Has("Frame length not in its shortest form"));
}

// The Debian python3-websockets client (the system interpreter, which has it installed),
// written against the RFC by others: the handshake, a request, a ping and a
// clean close must all satisfy it.
TEST_F(WebSocketServer, AStandardClientLibraryTalksToTheServer) {
  // A missing interpreter also gives a non-zero status, so the test is skipped then as well, not
  // failed.
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-websockets missing";
  // The library's own keep-alive pings are turned off, leaving the explicit ping as the only one.
  // Awaiting its result waits for the matching pong. Leaving the "async with" block performs the
  // closing handshake, so close_code is read only after it. The script exits with 0 when both the
  // reply and the code 1000 match, otherwise with 3.
  const std::string script =
      "import asyncio, sys, websockets\n"
      "async def main():\n"
      "    async with websockets.connect('ws://127.0.0.1:" + std::to_string(Port()) + "', open_timeout=60,\n"
      "                                  close_timeout=60, ping_interval=None) as ws:\n"
      "        await ws.send('{\"id\":1,\"cmd\":\"cmdGetStatus\"}')\n"
      "        reply = await asyncio.wait_for(ws.recv(), 60)\n"
      "        pong = await ws.ping(b'abc')\n"
      "        await asyncio.wait_for(pong, 60)\n"
      "    sys.exit(0 if reply == '" + kWsIdleStatus + "' and ws.close_code == 1000 else 3)\n"
      "asyncio.run(main())\n";
  const std::string folder = qa_test::MakeTempFolder("qapy");
  const std::string path = folder + "/client.py";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(script.c_str(), file);
  std::fclose(file);
  // On POSIX systems this is the wait status, not the bare exit code: the script's exit code 3
  // shows up as 768. Zero still means success.
  const int status = std::system(("/usr/bin/python3 '" + path + "'").c_str());
  // The folder is removed before the check, so it goes away whether or not the client succeeded.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(status, 0);
}
