#pragma once
// The connection test: the address of the test page "TestConnection.html" in the application
// folder with the host, port and TLS flag as its query, and the small redirect file through
// which the user's browser opens it.

#include <cstdint>
#include <string>
#include <vector>

namespace qac {

inline constexpr const char* kTestPageName = "TestConnection.html";

// Percent-encodes every byte of the UTF-8 text except letters, digits and "-._~", so a typed
// host can never add or change a query parameter.
std::string QacPercentEncode(const std::string& aText, bool aKeepSlash = false);

// file:///<folder>/TestConnection.html?aHost=<host>&aPort=<port>&aSSL=<1|0>; aFolder is an
// absolute path (with or without its trailing separator).
std::string QacTestUrl(const std::string& aFolder, const std::string& aHost, uint16_t aPort, bool aSsl);

// Text with & < > " escaped for an HTML attribute.
std::string QacHtmlEscape(const std::string& aText);

// One-line HTML document that sends the browser on to aUrl at once.
std::string QacRedirectHtml(const std::string& aUrl);

// The redirect files of the connection test. A browser opens its file when it is ready,
// which may be after the wizard has ended: a file stays a day, and every new one
// removes this user's files of the kind older than that from the folder.
inline constexpr const char* kQacRedirectPrefix = "QuorvelConnectionTest-";
inline constexpr int kQacRedirectKeepHours = 24;

class TQacRedirectFiles {
 public:
  explicit TQacRedirectFiles(std::string aFolder);  // usually the temporary folder
  TQacRedirectFiles(const TQacRedirectFiles&) = delete;
  TQacRedirectFiles& operator=(const TQacRedirectFiles&) = delete;

  // Writes a new file "QuorvelConnectionTest-<random GUID>.html" (created exclusively,
  // readable by the user only) and returns its path; raises std::runtime_error when it
  // cannot be written. Files of the kind that this user left more than a day ago go first.
  std::string Write(const std::string& aUrl);
  const std::vector<std::string>& Files() const { return theFiles; }

 private:
  std::string theFolder;
  std::vector<std::string> theFiles;
};

// The argument list that opens a file in the user's default program.
std::vector<std::string> QacOpenCommand(const std::string& aPath);

// The folder of the examples, with a trailing "/": "Examples" in the program's folder
// when it is there (an installed program), else aSourceExamples when that is a folder
// (a program run from its build tree), else the program folder's "Examples" all the same.
std::string QacExamplesFolder(const std::string& aAppFolder, const std::string& aSourceExamples);
// The same for a program of this build in aAppFolder: the examples of the source tree
// it was built from stand in for an installed "Examples" folder. Every program that
// offers the examples (the wizard, the component gallery) opens this folder.
std::string QacProgramExamplesFolder(const std::string& aAppFolder);

}  // namespace qac
