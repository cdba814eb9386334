#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uVmFileFault.h"
#include "uVmStreams.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

std::string SavedFileText(const std::string& aFile) {
  std::ifstream f(aFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

std::vector<std::string> SavedFolderNames(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder))
    names.push_back(entry.path().filename().string());
  return names;
}

TVmMemoryStream StreamOf(const std::string& aText) {
  return TVmMemoryStream(std::vector<uint8_t>(aText.begin(), aText.end()));
}

// Saves aText, which must fail with a message that names the file and holds aReason;
// the file keeps aBefore and nothing else is left in the folder.
void ExpectSaveFails(const TVmTempFolder& aFolder, const std::string& aFile, const std::string& aText,
                     const std::string& aBefore, const std::string& aReason) {
  try {
    StreamOf(aText).SaveToFile(aFile);
    ADD_FAILURE() << "the file was reported saved";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(aReason), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(aFile), std::string::npos) << e.what();
  }
  struct stat st {};
  ASSERT_EQ(::stat(aFile.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));  // a pipe there could not be read without a writer
  EXPECT_EQ(SavedFileText(aFile), aBefore);
  EXPECT_EQ(SavedFolderNames(aFolder.Path()), std::vector<std::string>{"saved.bin"});
}

struct TSaveFaultCase {
  const char* Name;
  TVmFileStep Step;
  int Errno;
};

void PrintTo(const TSaveFaultCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class SaveToFileFault : public ::testing::TestWithParam<TSaveFaultCase> {};

}  // namespace

// A file is saved only when every step says so: a write, sync or close that fails is
// EFCreateError, the old file stays as it was and the temporary file goes.
TEST_P(SaveToFileFault, AFailedStepIsAFailedSave) {
  const TSaveFaultCase& c = GetParam();
  TVmTempFolder folder("vmtest");
  const std::string file = folder.File("saved.bin");
  StreamOf("old contents").SaveToFile(file);
  {
    TVmFileFault fault(c.Step, c.Errno);
    ExpectSaveFails(folder, file, "new contents", "old contents", std::strerror(c.Errno));
  }
  StreamOf("new contents").SaveToFile(file);
  EXPECT_EQ(SavedFileText(file), "new contents");
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveToFileFault,
                         ::testing::Values(TSaveFaultCase{"WriteNoSpace", TVmFileStep::fsWrite, ENOSPC},
                                           TSaveFaultCase{"SyncIo", TVmFileStep::fsSync, EIO},
                                           TSaveFaultCase{"SyncNoSpace", TVmFileStep::fsSync, ENOSPC},
                                           TSaveFaultCase{"CloseIo", TVmFileStep::fsClose, EIO},
                                           TSaveFaultCase{"CloseQuota", TVmFileStep::fsClose, EDQUOT}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Failures of the real calls, without the test seam.
TEST(SaveToFile, RealFailuresLeaveTheOldFile) {
  TVmTempFolder folder("vmtest");
  const std::string file = folder.File("saved.bin");
  StreamOf("old contents").SaveToFile(file);

  // A write past the largest file this process may write (EFBIG).
  {
    // Lowered for this block only, with the signal that comes with the failure ignored.
    struct TFileSizeLimit {
      rlimit Previous{};
      struct sigaction PreviousAction {};
      bool Set = false;
      explicit TFileSizeLimit(rlim_t aSize) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::getrlimit(RLIMIT_FSIZE, &Previous) != 0 || ::sigaction(SIGXFSZ, &ignore, &PreviousAction) != 0) return;
        rlimit small = Previous;
        small.rlim_cur = aSize;
        Set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
      }
      ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Previous);
        ::sigaction(SIGXFSZ, &PreviousAction, nullptr);
      }
    } limit(1000);
    ASSERT_TRUE(limit.Set) << std::strerror(errno);
    ExpectSaveFails(folder, file, std::string(100000, 'n'), "old contents", std::strerror(EFBIG));
  }

  // A named pipe where the temporary file goes: it takes what is written but cannot
  // be synced, and must never be renamed over the file. (Less than a pipe holds: no
  // reader empties it.)
  const std::string temp = file + ".tmp";
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0) << std::strerror(errno);
  ExpectSaveFails(folder, file, "new contents", "old contents", std::strerror(EINVAL));
}

// A writer that must know whether its data is stored calls Flush and Close: both
// report what the disk said. The stream is closed after Close either way.
TEST(FileStream, FlushAndCloseReportFailures) {
  TVmTempFolder folder("vmtest");
  TVmFileStream file(folder.File("f.bin"), TVmFileStream::fmCreate);
  file.Write("abc", 3);
  {
    TVmFileFault fault(TVmFileStep::fsSync, EIO);
    EXPECT_THROW(file.Flush(), EStreamError);
  }
  EXPECT_NO_THROW(file.Flush());
  {
    TVmFileFault fault(TVmFileStep::fsClose, EIO);
    EXPECT_THROW(file.Close(), EStreamError);
  }
  EXPECT_NO_THROW(file.Close());
  EXPECT_THROW(file.Write("d", 1), EStreamError);
  EXPECT_EQ(SavedFileText(folder.File("f.bin")), "abc");
}
