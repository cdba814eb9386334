/*
 * Checks the URL of the connection test page, the redirect file that leads a browser to it, the
 * command that opens such a file, and the choice of the examples folder. The tests that touch
 * files each work in a temporary folder of their own, with real links, permissions and time
 * stamps.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uQacConnectionTest.h"
#include "uVmTempFolder.h"

using namespace qac;

TEST(ConnectionTest, TestUrlCases) {
  struct Case {
    const char* name;
    std::string folder, host;
    uint16_t port;
    bool ssl;
    std::string want;
  };
  // Folder and host are percent-escaped byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9, and
  // a percent sign becomes %25, so a host containing %41 yields %2541 and does not turn into the
  // letter A. Slashes in the folder stay, and a missing one is added at its end.
  const std::vector<Case> cases = {
      {"plain", "/opt/app/", "localhost", 8080, false,
       "file:///opt/app/TestConnection.html?aHost=localhost&aPort=8080&aSSL=0"},
      {"folder without separator", "/opt/app", "localhost", 1, false,
       "file:///opt/app/TestConnection.html?aHost=localhost&aPort=1&aSSL=0"},
      {"two words with TLS", "/opt/app/", "my host", 443, true,
       "file:///opt/app/TestConnection.html?aHost=my%20host&aPort=443&aSSL=1"},
      {"non-ASCII host", "/opt/app/", "caf\xC3\xA9.lan", 65535, true,
       "file:///opt/app/TestConnection.html?aHost=caf%C3%A9.lan&aPort=65535&aSSL=1"},
      {"host cannot add parameters", "/opt/app/", "x&aSSL=0#y?%41\"", 80, true,
       "file:///opt/app/TestConnection.html?aHost=x%26aSSL%3D0%23y%3F%2541%22&aPort=80&aSSL=1"},
      {"folder with blanks and specials", "/home/a b/c#d?e%f/", "h", 9, false,
       "file:///home/a%20b/c%23d%3Fe%25f/TestConnection.html?aHost=h&aPort=9&aSSL=0"},
  };
  for (const auto& c : cases) EXPECT_EQ(QacTestUrl(c.folder, c.host, c.port, c.ssl), c.want) << c.name;
}

TEST(ConnectionTest, RedirectFileIsOneLineUtf8WithTheEscapedUrl) {
  vm::TVmTempFolder dir("qac");
  std::string path;
  {
    TQacRedirectFiles files(dir.Path());
    const std::string url = "file:///opt/%C3%A9/TestConnection.html?aHost=h&aPort=1&aSSL=0";
    path = files.Write(url);
    // The same URL again gets a file of its own, so one test never overwrites the page of another.
    const std::string second = files.Write(url);
    EXPECT_NE(path, second);
    EXPECT_EQ(std::filesystem::path(path).extension(), ".html");
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(std::filesystem::path(path).stem().string().size(), std::string(kQacRedirectPrefix).size() + 36u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Each ampersand becomes an entity because the URL sits in an HTML attribute; the percent
    // escapes it already has are not escaped again.
    EXPECT_EQ(text.str(),
              "<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;URL=file:///opt/%C3%A9/"
              "TestConnection.html?aHost=h&amp;aPort=1&amp;aSSL=0\"></head></html>\n");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask leaves the permission bits: the owner may read and write, nobody else may do
    // either.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Kept when the owner ends: a slow browser opens it after the wizard has gone.
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A new redirect file removes this user's files of the kind left more than a day ago,
// and nothing else: not a fresh one, not another name, not a link's target.
TEST(ConnectionTest, ARedirectFileStaysADayAndThenGoesWithTheNextTest) {
  vm::TVmTempFolder dir("qac");
  TQacRedirectFiles first(dir.Path());
  const std::string old = first.Write("file:///x"), fresh = first.Write("file:///y");
  const std::string other = dir.Path() + "/notes.html", target = dir.Path() + "/target.html";
  std::ofstream(other) << "x";
  std::ofstream(target) << "x";
  // The link carries a name of the redirect kind, so its name alone would not spare it.
  const std::string link = dir.Path() + "/" + kQacRedirectPrefix + "00000000-0000-4000-8000-000000000000.html";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Two days old.
  const timespec times[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  for (const std::string& f : {old, other, target})
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  // Without the no-follow flag this would date the target and leave the link itself fresh, and its
  // survival would prove nothing.
  ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  // A second owner did not write the old file, so it has to find it in the folder by name and age.
  TQacRedirectFiles later(dir.Path());
  const std::string now = later.Write("file:///z");
  EXPECT_FALSE(std::filesystem::exists(old));
  for (const std::string& f : {fresh, other, target, now}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(ConnectionTest, RedirectFileInAMissingFolderRaises) {
  vm::TVmTempFolder dir("qac");
  TQacRedirectFiles files(dir.Path() + "/missing");
  EXPECT_THROW(files.Write("file:///x"), std::runtime_error);
  // A write that fails leaves no path in the list of files.
  EXPECT_TRUE(files.Files().empty());
}

TEST(ConnectionTest, OpenCommandIsAnArgumentList) {
  // The blank and the semicolon stay inside one argument, where a shell would split the path.
  EXPECT_EQ(QacOpenCommand("/tmp/a b;c.html"), (std::vector<std::string>{"xdg-open", "/tmp/a b;c.html"}));
}

TEST(ExamplesFolder, TheInstalledFolderElseTheSourceTreesOne) {
  // The checks build on each other: the folders are created step by step, and at the last call
  // both exist, so it shows which one is preferred.
  vm::TVmTempFolder dir("qacex");
  const std::string app = dir.Path() + "/bin/", source = dir.Path() + "/src/examples";
  std::filesystem::create_directories(app);
  // Neither there: the program folder's, as before.
  EXPECT_EQ(QacExamplesFolder(app, source), app + "Examples/");
  EXPECT_EQ(QacExamplesFolder(app, ""), app + "Examples/");
  // A build: the source tree's examples.
  std::filesystem::create_directories(source);
  EXPECT_EQ(QacExamplesFolder(app, source), source + "/");
  // Installed: the program folder's wins.
  std::filesystem::create_directories(app + "Examples");
  EXPECT_EQ(QacExamplesFolder(app, source), app + "Examples/");
}
