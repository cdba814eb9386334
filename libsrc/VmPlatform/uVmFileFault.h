// For tests only: makes a step of uVmFileSync.h fail, as a failing disk would.
#pragma once

namespace vm {

enum class TVmFileStep { fsWrite, fsSync, fsClose };

// While it lives, every aStep of every file in the process fails with aErrno (a
// failed close still closes the descriptor), but for the first aPassFirst of them,
// which are taken as usual. The earlier setting of the step comes back when it ends.
class TVmFileFault {
 public:
  TVmFileFault(TVmFileStep aStep, int aErrno, int aPassFirst = 0);
  ~TVmFileFault();
  TVmFileFault(const TVmFileFault&) = delete;
  TVmFileFault& operator=(const TVmFileFault&) = delete;

 private:
  TVmFileStep theStep;
  int thePrevious;
  int thePreviousPasses;
};

}  // namespace vm
