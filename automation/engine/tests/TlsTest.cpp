// The job server under TLS, with certificates made by the openssl tool in a folder of
// the test's own; certificate reload, good and bad.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "WsTestClient.h"
#include "uQaServer.h"

using namespace qa;
using qa_test::TWsTestClient;
namespace fs = std::filesystem;

namespace {

const std::string kStatusRequest = R"({"id":1,"cmd":"cmdGetStatus"})";
const std::string kIdleStatus = R"({"id":1,"status":"idle","queueSize":0,"success":true})";

class TlsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    theFolder = qa_test::MakeTempFolder("qatls");
    ASSERT_FALSE(theFolder.empty());
    thePair = {theFolder + "/cert.pem", theFolder + "/key.pem"};
    ASSERT_TRUE(MakeCertificate("first", thePair.first, thePair.second));
  }
  void TearDown() override {
    theServer.reset();
    std::error_code ignored;
    fs::remove_all(theFolder, ignored);
  }
  static bool MakeCertificate(const std::string& aName, const std::string& aCert, const std::string& aKey) {
    return qa_test::MakeCertificate(aName, aCert, aKey);
  }
  void Start(int aHandshakeTimeoutMs = 10000) {
    TQaServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.HandshakeTimeoutMs = aHandshakeTimeoutMs;
    theServer = std::make_unique<TQaServer>(0, thePair.first, thePair.second, "", settings);
  }
  uint16_t Port() const { return theServer->Port(); }

  std::string theFolder;
  std::pair<std::string, std::string> thePair;
  std::unique_ptr<TQaServer> theServer;
};

}  // namespace

TEST_F(TlsServer, ServesWebSocketOverTlsAndRefusesPlainClients) {
  Start();
  TWsTestClient secure;
  ASSERT_TRUE(secure.Open(Port(), true));
  EXPECT_EQ(secure.PeerCommonName(), "first");
  ASSERT_TRUE(secure.SendText(kStatusRequest));
  EXPECT_EQ(secure.ReadText(), kIdleStatus);

  TWsTestClient plain;
  ASSERT_TRUE(plain.Connect(Port()));
  plain.Send(plain.HandshakeRequest());
  EXPECT_EQ(plain.ReceiveHttpHead().find("HTTP/1.1 101"), std::string::npos);
  EXPECT_TRUE(plain.ClosedByPeer());
}

// Failed TLS handshakes are warnings about what their peer did: one address gets a
// burst of lines, the rest are counted, not written one by one.
TEST_F(TlsServer, FailedHandshakesOfOneAddressAreLimitedInTheLog) {
  Start();
  qa_test::TScopedLogCapture log;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    TWsTestClient plain;
    ASSERT_TRUE(plain.Connect(Port()));
    plain.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(plain.ClosedByPeer());
  }
  TWsTestClient secure;
  ASSERT_TRUE(secure.Open(Port(), true));
  // A burst, then a line a second: a loaded machine takes longer over the 50.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  size_t failures = 0;
  for (const std::string& line : log->Lines()) failures += line.find("TLS handshake") != std::string::npos;
  EXPECT_GE(failures, 1u);
  EXPECT_LE(failures, 15u + static_cast<size_t>(seconds.count())) << seconds.count() << " s";
  theServer.reset();  // what was left out is counted at the end at the latest
  EXPECT_TRUE(log->Has(" were left out"));
}

TEST_F(TlsServer, AClientThatNeverStartsTlsIsDroppedAfterTheTimeOut) {
  Start(200);
  TWsTestClient silent;
  ASSERT_TRUE(silent.Connect(Port()));
  EXPECT_TRUE(silent.ClosedByPeer());
}

TEST_F(TlsServer, ReloadServesTheNewCertificateAndKeepsTheOldOnFailure) {
  Start();
  qa_test::TScopedLogCapture log;
  TWsTestClient before;
  ASSERT_TRUE(before.Open(Port(), true));

  // A good new pair, put in place by renaming as a deployment would.
  ASSERT_TRUE(MakeCertificate("second", theFolder + "/new-cert.pem", theFolder + "/new-key.pem"));
  fs::rename(theFolder + "/new-cert.pem", thePair.first);
  fs::rename(theFolder + "/new-key.pem", thePair.second);
  EXPECT_TRUE(theServer->ReloadSslCertificate());
  EXPECT_TRUE(log->Has("Reloaded SSL certificate."));
  TWsTestClient after;
  ASSERT_TRUE(after.Open(Port(), true));
  EXPECT_EQ(after.PeerCommonName(), "second");
  // The connection made before the reload goes on.
  ASSERT_TRUE(before.SendText(kStatusRequest));
  EXPECT_EQ(before.ReadText(), kIdleStatus);

  // A broken certificate: the listener and the certificate in use stay.
  std::ofstream(thePair.first) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  EXPECT_FALSE(theServer->ReloadSslCertificate());
  EXPECT_TRUE(log->Has("Failed to reload the SSL certificate; the one in use stays"));
  TWsTestClient third;
  ASSERT_TRUE(third.Open(Port(), true));
  EXPECT_EQ(third.PeerCommonName(), "second");
  ASSERT_TRUE(third.SendText(kStatusRequest));
  EXPECT_EQ(third.ReadText(), kIdleStatus);
}

TEST_F(TlsServer, UnusableCertificatesStopTheStart) {
  // A key that does not belong to the certificate.
  ASSERT_TRUE(MakeCertificate("other", theFolder + "/other-cert.pem", theFolder + "/other-key.pem"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {theFolder + "/missing.pem", thePair.second},
      {thePair.first, theFolder + "/missing.pem"},
      {thePair.first, theFolder + "/other-key.pem"},
  };
  for (const auto& [cert, key] : cases) {
    TQaServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    EXPECT_THROW(TQaServer(0, cert, key, "", settings), EQaServerError) << cert << " " << key;
  }
}
