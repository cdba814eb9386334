// The result document of an optimisation: version 2, the units it is written in,
// the statistics of the whole plan (with the engine's data module: "pieces", the
// pieces placed and those left of all the input asks for, the pieces the reader
// skipped among them) and one "cuttings" element per run of identical
// consecutive used sheets (with its quantity, statistics, pieces, rests and cuts). A
// run of stack-cut sheets gives one element for its full stacks and one for the sheets
// left over, each with its "stackSize", so quantity x stack size over the elements
// counts every sheet of the plan. The sheets left over lie in one lower stack only when
// the material allows partial stacks of that many sheets; otherwise they are cut one
// at a time: an element with "stackSize" 1 and their number as its quantity. Last, with
// the engine's data module, "leftPieces": each piece left with how many of it and why
// (TdmQaCommon::PiecesLeft), also without a task.
//
// Lengths are written in the length unit, areas in the area unit and shapes in the
// length and angle units of aDefUnits; Default means millimetres, square
// millimetres and radians. Without a task the document holds only "version" and
// "defaultUnits" (and "leftPieces").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uVmExceptions.h"

namespace qv {
class TTask;
class TUsedSheet;
class TUsedSheets;
}  // namespace qv

namespace qa {

// Fills the empty object aData.
void SaveOutput(qv::TTask* aTask, qv::TJsonValue& aData, const qv::TDefaultUnits& aDefUnits);

// Writes the compact UTF-8 document (no byte-order mark, no line end). A file name
// that is empty or blank writes to aStdout (any other name is taken as it is written,
// blanks and all); every write and the flush are checked. Any other name that is a regular file, a symbolic link to one, or that does
// not exist yet is written to a temporary file beside it that is renamed into place,
// so the file is either the old one or the whole new document (a link is replaced,
// the file it led to stays). A name that exists and is no regular file (a named pipe,
// a character device) is written in place, as it is; so is whatever a descriptor's
// link of /proc leads to (/dev/stdout, /dev/fd/N), at its end when that is a regular
// file. A pipe that no process reads yet is waited for up to kPipeReaderWait. A
// folder, a block device, a socket and a file of /proc are refused. A plan that cannot
// be written raises EQaResultFileError naming the file (or standard output) and the
// cause; a pipe whose reader has gone is such a failure, not the end of the process.
bool SaveOutput(qv::TTask* aTask, const std::string& aFileName, const qv::TDefaultUnits& aDefUnits,
                std::FILE* aStdout = stdout);

// How long a plan written to a named pipe waits for a process to open it for reading.
inline constexpr int kPipeReaderWaitSeconds = 10;

// One element of "cuttings": the layout of its used sheet, cut Quantity times, StackSize
// sheets lying on each other in every cut (0: a sheet that is cut one at a time).
struct TQaPlanElement {
  qv::TUsedSheet* Sheet = nullptr;
  int64_t Quantity = 0;
  int64_t StackSize = 0;
  // The sheets it stands for.
  int64_t Sheets() const { return StackSize > 0 ? Quantity * StackSize : Quantity; }
};

// The elements of the plan of aSheets, in the order of "cuttings": one per run of
// identical consecutive used sheets, the run's first sheet standing for all (a run of
// stack-cut sheets split into its full stacks and the sheets left over).
std::vector<TQaPlanElement> PlanElements(qv::TUsedSheets& aSheets);

// The statistics of boards (areas) or bars (lengths): total, used, wasted, reusable,
// and the cuts with their length.
struct TQaFigures {
  qv::TFieldSum Total = 0, Used = 0, Wasted = 0, Recyclable = 0;
  int64_t CutCount = 0;
  vm::Extended CutsLength = 0;
  TQaFigures& operator+=(const TQaFigures& aOther);
};

// The statistics of an element: those of its layout, for every sheet it stands for.
// aBoards tells whether they are a board's ("2d") or a bar's ("1d").
TQaFigures ElementFigures(qv::TTask& aTask, const TQaPlanElement& aElement, bool& aBoards);

// The statistics of the whole plan: those of each element, and their sums, boards and
// bars apart, so that the plan's figures and its elements' come from one computation.
struct TQaPlanFigures {
  struct TElement {
    TQaPlanElement Element;
    TQaFigures Figures;
    bool Boards = false;
  };
  std::vector<TElement> Elements;  // in the order of PlanElements
  TQaFigures Boards, Bars;
};
TQaPlanFigures PlanFigures(qv::TTask& aTask);

// One element of "cuttings": the layout of aUsedSheet cut aQuantity times. A stack-cut
// standard sheet gives aStackSize, the sheets lying on each other in every cut, which is
// written as "stackSize"; 0 for any other sheet, which is cut one at a time. The
// statistics are those of aQuantity x aStackSize sheets (aQuantity sheets without a
// stack).
qv::TJsonValuePtr CuttingToJson(qv::TTask& aTask, qv::TUsedSheet& aUsedSheet, int64_t aQuantity,
                                int64_t aStackSize, const qv::TDefaultUnits& aDefUnits);

// Writes aText to aFileName through a temporary file in the same folder and a rename.
// A regular file it replaces keeps its permission bits, and its owner and group where
// the process may give them; where it may not give the group, the group gets no more
// than every other user had. The temporary name is cut short where the plan's name
// leaves no room for it. A write that fails removes the temporary file.
void WriteFileAtomically(const std::string& aFileName, const std::string& aText);

// Whether the plan written to aFileName goes to the process's own standard output: a
// blank name, or a descriptor's link of /proc (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1) that leads to descriptor 1, or to another descriptor of the same
// pipe or regular file.
bool PlanGoesToStandardOutput(const std::string& aFileName);

// A file the plan must never replace, as the command line names it: its path and
// what it is ("the job file given with -i").
struct TQaKeptFile {
  std::string Path;
  std::string What;
};

// Checks, before a run, that SaveOutput will be able to write aFileName (a blank name,
// standard output, always can): the name is no folder nor any other path SaveOutput
// refuses; a file that is renamed into place can be made in its folder with the
// process's effective rights - a probe file is made there the way the result's
// temporary file is, and removed at once, so nothing is left behind; a file written
// in place (a pipe, a device) is writable, and is neither opened nor touched. Nor may
// the plan replace a file of aKeep: renamed into place, the entry it would replace is
// no entry through which that path reaches its file (however either path is spelt);
// written in place, it is not that file. A symbolic or hard link of its own to such a
// file may be replaced: the file stays. Raises EQaResultFileError naming the file and
// the cause, as the write would.
void CheckResultFileWritable(const std::string& aFileName, const std::vector<TQaKeptFile>& aKeep = {});

// Raises EQaResultFileError when standard output is a regular file of aKeep (the job,
// the configuration): nothing of a run may be written into them.
void CheckStandardOutputKeeps(const std::vector<TQaKeptFile>& aKeep);

using vm::Exception;
VM_DECLARE_EXCEPTION(EQaResultFileError, Exception);

}  // namespace qa
