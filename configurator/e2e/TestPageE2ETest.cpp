// The connection-test page in headless Chromium against a job server started here, on the
// loopback address; the outcome is read from the page's DOM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "uQacConnectionTest.h"
#include "uQacServiceControl.h"
#include "uVmChildEnvironment.h"
#include "uVmTempFolder.h"

extern char** environ;

using namespace qac;
using namespace std::chrono;

namespace {

std::string FindOnPath(const std::string& aName) {
  const char* path = getenv("PATH");
  std::string rest = path ? path : "/usr/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t end = rest.find(':', start);
    const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / aName;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// True when a WebSocket handshake on the port is answered with 101 within two seconds.
bool Accepts(int aPort) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(aPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) {
    timeval tv{2, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ok = send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string reply;
    char buf[512];
    while (ok && reply.find("\r\n\r\n") == std::string::npos && reply.size() < 4096) {
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, size_t(n));
    }
    ok = ok && reply.rfind("HTTP/1.1 101", 0) == 0;
  }
  close(s);
  return ok;
}

class TServer {
 public:
  TServer(int aPort, const std::string& aFolder) {
    std::vector<std::string> args = {QAC_ENGINE, "-s", "-p", std::to_string(aPort), "-bind", "127.0.0.1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The engine's run lock and data live in the test's own folder, whatever the
    // test's caller set.
    std::vector<std::string> env = vm::VmChildEnvironment(
        {"VM_RUNTIME_DIR=" + aFolder, "VM_APPDATA=" + aFolder, "XDG_DATA_HOME=" + aFolder, "HOME=" + aFolder},
        {"VM_RUN_NAME_SUFFIX"});
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = aFolder + "/server.log";
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&thePid, QAC_ENGINE, &fa, nullptr, argv.data(), envp.data()) != 0) thePid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Ready once it answers a handshake; however long a loaded machine takes to get
    // there, only an engine that ended stops the wait.
    while (thePid > 0 && !Accepts(aPort)) {
      if (waitpid(thePid, nullptr, WNOHANG) == thePid) {
        thePid = -1;
        break;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ~TServer() {
    if (thePid <= 0) return;
    kill(thePid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(thePid, nullptr, WNOHANG) == thePid) return;
      std::this_thread::sleep_for(milliseconds(25));
    }
    kill(thePid, SIGKILL);
    waitpid(thePid, nullptr, 0);
  }
  bool Started() const { return thePid > 0; }

 private:
  pid_t thePid = -1;
};

// Headless Chromium driven through its debugging pipe (fd 3 in, fd 4 out, messages
// ended by a NUL byte).
class TBrowser {
 public:
  TBrowser(const std::string& aChromium, const std::string& aProfile) {
    signal(SIGPIPE, SIG_IGN);  // a browser that died must not end the test program
    int toBrowser[2], fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {aChromium, "--headless", "--disable-gpu", "--no-first-run",
                                     "--remote-debugging-pipe", "--user-data-dir=" + aProfile, "about:blank"};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&fa, fromBrowser[1], 4);
    if (posix_spawn(&thePid, aChromium.c_str(), &fa, nullptr, argv.data(), environ) != 0) thePid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(toBrowser[0]);
    close(fromBrowser[1]);
    theOut = toBrowser[1];
    theIn = fromBrowser[0];
  }
  ~TBrowser() {
    if (thePid > 0) {
      Send("Browser.close", nlohmann::json::object(), "");
      for (int i = 0; i < 200 && waitpid(thePid, nullptr, WNOHANG) != thePid; ++i) {
        std::this_thread::sleep_for(milliseconds(25));
        if (i == 199) {
          kill(thePid, SIGKILL);
          waitpid(thePid, nullptr, 0);
        }
      }
    }
    if (theOut >= 0) close(theOut);
    if (theIn >= 0) close(theIn);
  }
  bool Started() const { return thePid > 0; }

  // Sends a command and returns its "result" (empty when the browser does not answer in 60 s:
  // a loaded machine may take long to start it).
  nlohmann::json Call(const std::string& aMethod, const nlohmann::json& aParams, const std::string& aSession = "") {
    const int id = Send(aMethod, aParams, aSession);
    const auto end = steady_clock::now() + seconds(60);
    while (steady_clock::now() < end) {
      const size_t at = theBuffer.find('\0');
      if (at != std::string::npos) {
        const auto message = nlohmann::json::parse(theBuffer.substr(0, at), nullptr, false);
        theBuffer.erase(0, at + 1);
        if (message.is_object() && message.value("id", -1) == id)
          return message.contains("result") ? message["result"] : nlohmann::json::object();
        continue;
      }
      pollfd p{theIn, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[65536];
        const ssize_t n = read(theIn, buf, sizeof buf);
        if (n <= 0) break;
        theBuffer.append(buf, size_t(n));
      }
    }
    return nlohmann::json::object();
  }

 private:
  int Send(const std::string& aMethod, const nlohmann::json& aParams, const std::string& aSession) {
    nlohmann::json m = {{"id", ++theId}, {"method", aMethod}, {"params", aParams}};
    if (!aSession.empty()) m["sessionId"] = aSession;
    const std::string text = m.dump() + std::string(1, '\0');
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(theOut, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    return theId;
  }

  pid_t thePid = -1;
  int theOut = -1, theIn = -1, theId = 0;
  std::string theBuffer;
};

class TestPage : public ::testing::Test {
 protected:
  void SetUp() override {
    theChromium = FindOnPath("chromium");
    if (theChromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  }

  // The page's DOM once its result has left the "pending" state (or after 120 s). The
  // browser is driven over its debugging pipe in real time, so the server's reply runs
  // as it would for a user; the page's timers are held (its clock is the test's), so
  // that its time for the reply does not run out on a loaded machine: what the page
  // shows comes from the server and the connection alone.
  std::string Dom(const std::string& aHost, int aPort, bool aSsl = false) {
    const std::string folder = std::filesystem::path(QAC_TEST_PAGE).parent_path().string();
    const std::string url = QacTestUrl(folder, aHost, uint16_t(aPort), aSsl);
    TBrowser browser(theChromium, theDir.Path() + "/profile" + std::to_string(++theRuns));
    if (!browser.Started()) return "browser did not start";
    const auto target = browser.Call("Target.createTarget", {{"url", "about:blank"}});
    const auto attached =
        browser.Call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}});
    const std::string session = attached.value("sessionId", "");
    browser.Call("Page.enable", nlohmann::json::object(), session);
    browser.Call("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", "window.setTimeout = function () { return 0; };"}}, session);
    browser.Call("Page.navigate", {{"url", url}}, session);
    auto eval = [&](const std::string& aExpression) {
      const auto r = browser.Call("Runtime.evaluate", {{"expression", aExpression}, {"returnByValue", true}}, session);
      return r.contains("result") ? r["result"].value("value", std::string()) : std::string();
    };
    const auto end = steady_clock::now() + seconds(120);
    while (steady_clock::now() < end) {
      const std::string state = eval("(document.getElementById('result')||{}).getAttribute ? "
                                     "document.getElementById('result').getAttribute('data-state') : ''");
      if (!state.empty() && state != "pending") break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return eval("document.documentElement.outerHTML");
  }

  std::string ServerLog() {
    std::ifstream in(theDir.Path() + "/server.log");
    return "\nserver log:\n" + std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // The text the page shows as its result.
  static std::string Result(const std::string& aDom) {
    const size_t at = aDom.find("<p id=\"result\"");
    if (at == std::string::npos) return {};
    const size_t start = aDom.find('>', at);
    const size_t end = aDom.find("</p>", start);
    return start == std::string::npos || end == std::string::npos ? std::string() : aDom.substr(start + 1, end - start - 1);
  }

  static std::string State(const std::string& aDom) {
    const std::string mark = "data-state=\"";
    const size_t at = aDom.find(mark);
    if (at == std::string::npos) return {};
    return aDom.substr(at + mark.size(), aDom.find('"', at + mark.size()) - at - mark.size());
  }

  vm::TVmTempFolder theDir{"qacpage"};
  std::string theChromium;
  int theRuns = 0;
};

}  // namespace

TEST_F(TestPage, ShowsTheStatusReplyOfARunningServer) {
  const int port = FreePort();
  TServer server(port, theDir.Path());
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(Accepts(port));
  const std::string dom = Dom("127.0.0.1", port);
  EXPECT_EQ(State(dom), "ok") << dom << ServerLog();
  EXPECT_NE(dom.find("<pre id=\"reply\">"), std::string::npos) << dom;  // shown with the reply
  EXPECT_NE(dom.find("\"status\": \"idle\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("\"success\": true"), std::string::npos) << dom;
}

TEST_F(TestPage, ReportsFailureWithoutAServerAndShowsHostsOnlyAsText) {
  const int port = FreePort();  // nothing listens there
  std::string dom = Dom("127.0.0.1", port);
  EXPECT_EQ(State(dom), "failed") << dom;
  // No empty reply box under the failure.
  EXPECT_NE(dom.find("<pre id=\"reply\" hidden=\"\"></pre>"), std::string::npos) << dom;
  // The failure names where nothing answered and what is likely wrong, plain and secure.
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "wss" : "ws");
    dom = Dom("127.0.0.1", port, ssl);
    EXPECT_EQ(State(dom), "failed") << dom;
    const std::string said = Result(dom);
    EXPECT_EQ(said.rfind("Nothing answers at " + std::string(ssl ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port), 0),
              0u)
        << said;
    EXPECT_NE(said.find("systemctl status QuorvelForAutomation"), std::string::npos) << said;
    EXPECT_NE(said.find("firewall"), std::string::npos) << said;
    EXPECT_EQ(said.find("certificate") != std::string::npos, ssl) << said;
  }
  // A host that tries to add markup or parameters reaches the page as plain text at most.
  dom = Dom("<b id=\"injected\">x</b>&aPort=1", port);
  EXPECT_EQ(State(dom), "failed") << dom;
  EXPECT_EQ(dom.find("id=\"injected\""), std::string::npos) << dom;
}
