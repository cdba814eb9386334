// A raw WebSocket client for the tests: bytes on a loopback socket (optionally under
// TLS), frames built and read by hand, so that the server is checked against literal
// bytes and not against its own codec.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uVmApplication.h"
#include "uVmLog.h"

namespace qa_test {

inline std::string MakeTempFolder(const char* aPrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(aPrefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// Every path below aFolder, sorted: what a test compares to see that nothing in a job
// store (or any tree) changed.
inline std::vector<std::string> TreeOf(const std::filesystem::path& aFolder) {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(aFolder)) all.push_back(entry.path().string());
  std::sort(all.begin(), all.end());
  return all;
}

// A self-signed certificate and its key, made by the openssl tool; the subject's
// common name is aName.
inline bool MakeCertificate(const std::string& aName, const std::string& aCert, const std::string& aKey) {
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=" + aName + " -keyout '" + aKey + "' -out '" + aCert + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A self-signed certificate whose validity ended in 2020 (openssl's "ca" sets past
// dates; "req" cannot), made in aFolder.
inline bool MakeExpiredCertificate(const std::string& aName, const std::string& aCert, const std::string& aKey,
                                   const std::string& aFolder) {
  const std::string db = aFolder + "/expired-ca";
  const std::string command =
      "set -e; rm -rf '" + db + "'; mkdir -p '" + db + "/new'; : >'" + db + "/index.txt'; echo 01 >'" + db +
      "/serial'; printf '[ca]\ndefault_ca=x\n[x]\ndatabase=" + db + "/index.txt\nnew_certs_dir=" + db +
      "/new\nserial=" + db + "/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' >'" + db +
      "/ca.cnf'; openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + aName +
      " -keyout '" + aKey + "' -out '" + db + "/r.csr' >/dev/null 2>&1; openssl ca -batch -config '" + db +
      "/ca.cnf' -selfsign -keyfile '" + aKey + "' -in '" + db + "/r.csr' -out '" + aCert +
      "' -startdate 20200101000000Z -enddate 20200102000000Z >/dev/null 2>&1; rm -rf '" + db + "'";
  return std::system(command.c_str()) == 0;
}

// How long a test client waits for bytes it expects: generous, so that a loaded machine
// or a sanitizer build does not fail a test; a wait ends as soon as the bytes are there.
// A check that nothing comes passes its own short limit.
inline constexpr int kPatienceMs = 60000;

struct TFrame {
  bool Fin = false;
  uint8_t Opcode = 0;
  std::string Payload;
  std::string Header;  // the header bytes as received
};

class TWsTestClient {
 public:
  TWsTestClient() = default;
  ~TWsTestClient() { Close(); }
  TWsTestClient(const TWsTestClient&) = delete;
  TWsTestClient& operator=(const TWsTestClient&) = delete;

  // Connects to 127.0.0.1; aReceiveBuffer > 0 shrinks the socket's receive buffer;
  // aSource (another loopback address, 127.0.0.2 ...) is the address to connect from.
  bool Connect(uint16_t aPort, int aReceiveBuffer = 0, const char* aSource = nullptr) {
    theFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (aReceiveBuffer > 0) ::setsockopt(theFd, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof(aReceiveBuffer));
    if (aSource) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      if (::inet_pton(AF_INET, aSource, &source.sin_addr) != 1 ||
          ::bind(theFd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0)
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(theFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }

  // TLS over the connected socket; the server certificate is not verified.
  bool StartTls() {
    theCtx = SSL_CTX_new(TLS_client_method());
    theSsl = SSL_new(theCtx);
    SSL_set_fd(theSsl, theFd);
    return SSL_connect(theSsl) == 1;
  }
  // The subject's common name of the server certificate.
  std::string PeerCommonName() {
    X509* cert = SSL_get1_peer_certificate(theSsl);
    if (!cert) return {};
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof(name));
    X509_free(cert);
    return name;
  }

  void Close() {
    if (theSsl) SSL_free(theSsl);
    if (theCtx) SSL_CTX_free(theCtx);
    theSsl = nullptr;
    theCtx = nullptr;
    if (theFd >= 0) ::close(theFd);
    theFd = -1;
  }

  bool Send(const std::string& aBytes) {
    if (theSsl) return SSL_write(theSsl, aBytes.data(), static_cast<int>(aBytes.size())) == static_cast<int>(aBytes.size());
    size_t done = 0;
    while (done < aBytes.size()) {
      ssize_t n = ::send(theFd, aBytes.data() + done, aBytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Up to aCount bytes within aTimeoutMs; fewer when the peer closed or time ran out.
  std::string Receive(size_t aCount, int aTimeoutMs = kPatienceMs) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (out.size() < aCount) {
      if (!theBuffer.empty()) {
        size_t take = std::min(aCount - out.size(), theBuffer.size());
        out += theBuffer.substr(0, take);
        theBuffer.erase(0, take);
        continue;
      }
      if (!Fill(deadline)) break;
    }
    return out;
  }

  // Everything up to and including the blank line of an HTTP answer.
  std::string ReceiveHttpHead(int aTimeoutMs = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      size_t end = theBuffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = theBuffer.substr(0, end + 4);
        theBuffer.erase(0, end + 4);
        return head;
      }
      if (!Fill(deadline)) {
        std::string rest = theBuffer;
        theBuffer.clear();
        return rest;
      }
    }
  }

  // True when the server closed the connection (no more bytes) within the time.
  bool ClosedByPeer(int aTimeoutMs = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (Fill(deadline)) theBuffer.clear();
    return theClosed;
  }

  std::string HandshakeRequest(const std::string& aKey = "dGhlIHNhbXBsZSBub25jZQ==",
                               const std::string& aExtra = "") {
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + aKey + "\r\nSec-WebSocket-Version: 13\r\n" + aExtra + "\r\n";
  }

  // Connects (and starts TLS when asked) and completes the handshake.
  bool Open(uint16_t aPort, bool aTls = false, int aReceiveBuffer = 0, const char* aSource = nullptr,
            const std::string& aExtraHeaders = "") {
    if (!Connect(aPort, aReceiveBuffer, aSource)) return false;
    if (aTls && !StartTls()) return false;
    if (!Send(HandshakeRequest("dGhlIHNhbXBsZSBub25jZQ==", aExtraHeaders))) return false;
    return ReceiveHttpHead().rfind("HTTP/1.1 101 ", 0) == 0;
  }

  static std::string Frame(uint8_t aOpcode, const std::string& aPayload, bool aFin = true, bool aMasked = true) {
    std::string f;
    f += static_cast<char>((aFin ? 0x80 : 0) | aOpcode);
    const uint8_t maskBit = aMasked ? 0x80 : 0;
    const uint64_t n = aPayload.size();
    if (n <= 125) {
      f += static_cast<char>(maskBit | n);
    } else if (n <= 0xFFFF) {
      f += static_cast<char>(maskBit | 126);
      f += static_cast<char>(n >> 8);
      f += static_cast<char>(n & 0xFF);
    } else {
      f += static_cast<char>(maskBit | 127);
      for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
    }
    const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (aMasked) f.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < n; ++i) f += aMasked ? static_cast<char>(aPayload[i] ^ key[i % 4]) : aPayload[i];
    return f;
  }

  bool SendText(const std::string& aText, bool aMasked = true) { return Send(Frame(1, aText, true, aMasked)); }

  std::optional<TFrame> ReadFrame(int aTimeoutMs = kPatienceMs) {
    TFrame frame;
    std::string head = Receive(2, aTimeoutMs);
    if (head.size() < 2) return std::nullopt;
    frame.Fin = (uint8_t(head[0]) & 0x80) != 0;
    frame.Opcode = uint8_t(head[0]) & 0x0F;
    uint64_t n = uint8_t(head[1]) & 0x7F;
    frame.Header = head;
    if (n == 126 || n == 127) {
      std::string ext = Receive(n == 126 ? 2 : 8, aTimeoutMs);
      frame.Header += ext;
      n = 0;
      for (char c : ext) n = (n << 8) | uint8_t(c);
    }
    frame.Payload = Receive(static_cast<size_t>(n), aTimeoutMs);
    if (frame.Payload.size() != n) return std::nullopt;
    return frame;
  }

  // The next text frame's payload, skipping nothing; "" when none came.
  std::string ReadText(int aTimeoutMs = kPatienceMs) {
    auto frame = ReadFrame(aTimeoutMs);
    return frame && frame->Opcode == 1 ? frame->Payload : std::string();
  }

  int Fd() const { return theFd; }

 private:
  bool Fill(std::chrono::steady_clock::time_point aDeadline) {
    if (theClosed) return false;
    char chunk[65536];
    for (;;) {
      if (!theSsl || SSL_pending(theSsl) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now()).count();
        if (left < 0) left = 0;
        pollfd p{theFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      }
      int n;
      if (theSsl) {
        n = SSL_read(theSsl, chunk, sizeof(chunk));
        if (n <= 0) {
          int error = SSL_get_error(theSsl, n);
          if (error == SSL_ERROR_WANT_READ) continue;
          theClosed = true;
          return false;
        }
      } else {
        n = static_cast<int>(::recv(theFd, chunk, sizeof(chunk), 0));
        if (n <= 0) {
          theClosed = true;
          return false;
        }
      }
      theBuffer.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  int theFd = -1;
  SSL_CTX* theCtx = nullptr;
  SSL* theSsl = nullptr;
  std::string theBuffer;
  bool theClosed = false;
};

// Collects the log lines of the process's logger while it lives.
class TLogCapture : public vm::TVmLogOutput {
 public:
  void Print(std::string_view aMessage, vm::TVmLogLevel) override {
    std::lock_guard<std::mutex> lock(theLock);
    theLines.emplace_back(aMessage);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(theLock);
    return theLines;
  }
  bool Has(const std::string& aPart) {
    for (const auto& line : Lines())
      if (line.find(aPart) != std::string::npos) return true;
    return false;
  }
  // Waits until a line holds aPart: for lines another thread writes after what the
  // test saw (a close, a reply). False after aTimeoutMs.
  bool WaitFor(const std::string& aPart, int aTimeoutMs = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (!Has(aPart)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex theLock;
  std::vector<std::string> theLines;
};

// Installs a capture on the process's logger for the scope, at info level.
class TScopedLogCapture {
 public:
  TScopedLogCapture() {
    auto capture = std::make_unique<TLogCapture>();
    theCapture = capture.get();
    vm::VmApp().Log().AddOutput(std::move(capture));
    theOldLevel = vm::VmApp().Log().LogLevel();
    vm::VmApp().Log().SetLogLevel(vm::TVmLogLevel::llInfo);
  }
  ~TScopedLogCapture() {
    vm::VmApp().Log().SetLogLevel(theOldLevel);
    vm::VmApp().Log().ClearOutputs();
  }
  TLogCapture& operator*() { return *theCapture; }
  TLogCapture* operator->() { return theCapture; }

 private:
  TLogCapture* theCapture;
  vm::TVmLogLevel theOldLevel;
};

}  // namespace qa_test
