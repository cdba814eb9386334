// The result document of an optimisation: version 2, the units it is written in,
// the statistics of the whole plan (with the engine's data module: "pieces", the
// pieces placed and those left of all the input asks for, the pieces the reader
// skipped among them) and one "cuttings" element per run of identical
// consecutive used sheets (with its quantity, statistics, pieces, rests and cuts). A
// run of stack-cut sheets gives one element for its full stacks and one for the sheets
// left over, each with its "stackSize", so quantity x stack size over the elements
// counts every sheet of the plan. The sheets left over lie in one lower stack only when
// the material allows partial stacks of that many sheets; otherwise they are cut one
// at a time: an element with "stackSize" 1 and their number as its quantity.
//
// Lengths are written in the length unit, areas in the area unit and shapes in the
// length and angle units of aDefUnits; Default means millimetres, square
// millimetres and radians. Without a task the document holds only "version" and
// "defaultUnits".
#pragma once

#include <cstdio>
#include <string>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uVmExceptions.h"

namespace qv {
class TTask;
class TUsedSheet;
}  // namespace qv

namespace qa {

// Fills the empty object aData.
void SaveOutput(qv::TTask* aTask, qv::TJsonValue& aData, const qv::TDefaultUnits& aDefUnits);

// Writes the compact UTF-8 document (no byte-order mark, no line end). A file name
// that is blank after trimming writes to aStdout; any other name is written to a
// temporary file beside it that is renamed into place, so the file is either the
// old one or the whole new document. A file that cannot be written raises
// EQaResultFileError naming it and the cause.
bool SaveOutput(qv::TTask* aTask, const std::string& aFileName, const qv::TDefaultUnits& aDefUnits,
                std::FILE* aStdout = stdout);

// One element of "cuttings": the layout of aUsedSheet cut aQuantity times. A stack-cut
// standard sheet gives aStackSize, the sheets lying on each other in every cut, which is
// written as "stackSize"; 0 for any other sheet, which is cut one at a time. The
// statistics are those of aQuantity x aStackSize sheets (aQuantity sheets without a
// stack).
qv::TJsonValuePtr CuttingToJson(qv::TTask& aTask, qv::TUsedSheet& aUsedSheet, int64_t aQuantity,
                                int64_t aStackSize, const qv::TDefaultUnits& aDefUnits);

// Writes aText to aFileName through a temporary file in the same folder and a rename.
void WriteFileAtomically(const std::string& aFileName, const std::string& aText);

// Checks, before a run, that SaveOutput will be able to write aFileName (a blank name,
// standard output, always can): the name is no folder, and a file can be made in its
// folder with the process's effective rights - a probe file is made there the way the
// result's temporary file is, and removed at once, so nothing is left behind. Raises
// EQaResultFileError naming the file and the cause, as the write would.
void CheckResultFileWritable(const std::string& aFileName);

using vm::Exception;
VM_DECLARE_EXCEPTION(EQaResultFileError, Exception);

}  // namespace qa
