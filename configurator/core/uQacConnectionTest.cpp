/*
 * Builds the test page's address, wraps it in a small redirect page and keeps that page as a file
 * for the browser. The address comes from QacTestUrl and goes to TQacRedirectFiles::Write, which
 * clears out old files, escapes the address into HTML and stores it under a fresh name.
 * QacOpenCommand then turns the returned path into the command that opens it. The remaining
 * functions choose the examples folder.
 */
#include "uQacConnectionTest.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <random>
#include <stdexcept>

namespace qac {

std::string QacPercentEncode(const std::string& aText, bool aKeepSlash) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // In the worst case every byte becomes three characters, so the text never has to grow again.
  out.reserve(aText.size() * 3);
  // The bytes must be unsigned: a negative char would give a negative index into kHex. The UTF-8
  // letter é, bytes C3 A9, becomes %C3%A9.
  for (unsigned char c : aText) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (aKeepSlash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string QacTestUrl(const std::string& aFolder, const std::string& aHost, uint16_t aPort, bool aSsl) {
  std::string folder = aFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (folder.front() != '/') folder.insert(folder.begin(), '/');
  // Slashes are kept in the path but encoded in the host, so a host typed as a/b&c becomes
  // a%2Fb%26c and stays one value.
  return "file://" + QacPercentEncode(folder + kTestPageName, true) + "?aHost=" + QacPercentEncode(aHost) +
         "&aPort=" + std::to_string(aPort) + "&aSSL=" + (aSsl ? "1" : "0");
}

std::string QacHtmlEscape(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    switch (c) {
      // The text is handled in one pass, so the & of an entity just written is not escaped again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string QacRedirectHtml(const std::string& aUrl) {
  return "<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;URL=" + QacHtmlEscape(aUrl) +
         "\"></head></html>";
}

TQacRedirectFiles::TQacRedirectFiles(std::string aFolder) : theFolder(std::move(aFolder)) {}

namespace {
std::string NewGuid() {
  std::random_device rd;
  std::uniform_int_distribution<int> nibble(0, 15);
  static const char* const kHex = "0123456789ABCDEF";
  std::string g;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) g += '-';
    int v = nibble(rd);
    if (i == 12) v = 4;                  // version 4
    // Keeps the two low bits and sets the top one, giving 8, 9, A or B: a random 6 becomes 2 and
    // then 10, written as A.
    if (i == 16) v = 8 | (v & 3);        // variant 10xx
    g += kHex[v];
  }
  return g;
}
}  // namespace

namespace {

// A name this class gives: the prefix, a GUID, ".html".
bool IsRedirectName(const std::string& aName) {
  const std::string prefix = kQacRedirectPrefix;
  // 36 is the GUID's 32 digits plus four hyphens, and 5 is the length of ".html". The size is
  // tested first, so the subtraction below cannot go under zero.
  if (aName.size() != prefix.size() + 36 + 5 || aName.compare(0, prefix.size(), prefix) != 0 ||
      aName.compare(aName.size() - 5, 5, ".html") != 0)
    return false;
  for (size_t i = prefix.size(); i < prefix.size() + 36; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(aName[i])) && aName[i] != '-') return false;
  return true;
}

// Removes this user's redirect files in aFolder that are older than they are kept; only
// plain files, never what a link leads to.
void RemoveStale(const std::string& aFolder) {
  DIR* dir = opendir(aFolder.c_str());
  // A folder that cannot be read is passed over silently; clearing up must not stop the new file
  // from being tried.
  if (!dir) return;
  const int fd = dirfd(dir);
  const time_t before = time(nullptr) - time_t(kQacRedirectKeepHours) * 3600;
  while (const dirent* e = readdir(dir)) {
    if (!IsRedirectName(e->d_name)) continue;
    struct stat st {};
    // The name is looked up relative to the open folder and a link is judged as itself, so it
    // fails the plain-file test and is skipped.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_mtime >= before)
      continue;
    unlinkat(fd, e->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

std::string TQacRedirectFiles::Write(const std::string& aUrl) {
  const std::string text = QacRedirectHtml(aUrl) + "\n";
  RemoveStale(theFolder.empty() ? std::string(".") : theFolder);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = theFolder;
    if (path.empty() || path.back() != '/') path += '/';
    path += kQacRedirectPrefix + NewGuid() + ".html";
    // O_EXCL makes the call fail when the name exists, even as a link, so nothing already there is
    // overwritten. A taken name leads to another GUID, for up to eight tries.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw std::runtime_error("Cannot write the test page redirect file " + path + ": " + strerror(errno));
    }
    size_t done = 0;
    // write may take just part of the text or be interrupted by a signal, so the loop goes on from
    // the bytes already stored.
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first, because close and unlink may change errno before the message is built.
        const int err = errno;
        close(fd);
        unlink(path.c_str());
        throw std::runtime_error("Cannot write the test page redirect file " + path + ": " + strerror(err));
      }
      done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the path is recorded and returned
    // after this has succeeded.
    if (close(fd) != 0) {
      unlink(path.c_str());
      throw std::runtime_error("Cannot write the test page redirect file " + path);
    }
    theFiles.push_back(path);
    return path;
  }
  throw std::runtime_error("Cannot find a free name for the test page redirect file.");
}

std::vector<std::string> QacOpenCommand(const std::string& aPath) { return {"xdg-open", aPath}; }

}  // namespace qac

namespace qac {

std::string QacExamplesFolder(const std::string& aAppFolder, const std::string& aSourceExamples) {
  namespace fs = std::filesystem;
  // With an error code is_directory does not throw; a path that cannot be examined counts as not
  // being a folder.
  std::error_code ec;
  const fs::path installed = fs::path(aAppFolder) / "Examples";
  if (fs::is_directory(installed, ec)) return installed.string() + "/";
  if (!aSourceExamples.empty() && fs::is_directory(aSourceExamples, ec)) {
    std::string folder = aSourceExamples;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  return installed.string() + "/";
}

std::string QacProgramExamplesFolder(const std::string& aAppFolder) {
  return QacExamplesFolder(aAppFolder, QAC_SOURCE_EXAMPLES);
}

}  // namespace qac
