#include "uQaResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "uDmQaCommon.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uIFormat.h"
#include "uQvJsonWriter.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"

namespace qa {

using qv::TJsonValue;
using qv::TJsonValuePtr;
using qv::TQvJsonWriter;
using vm::Extended;

namespace {

struct TUnits {
  qv::TLengthUnits Length;
  qv::TFieldUnits Field;
  qv::TAngleUnits Angle;
};

TUnits ResolveUnits(const qv::TDefaultUnits& aDefUnits) {
  return {aDefUnits.Length == qv::luDefault ? qv::luMillimeters : aDefUnits.Length,
          aDefUnits.Field == qv::fuDefault ? qv::fuSquareMillimeters : aDefUnits.Field,
          aDefUnits.Angle == qv::auDefault ? qv::auRadians : aDefUnits.Angle};
}

template <class T>
void AddEnumSetting(TJsonValue& aJson, std::string_view aKey, T aValue) {
  TQvJsonWriter::AddSetting(aJson, aKey, qv::EnumAlias(aValue));
}

TJsonValue& AddObject(TJsonValue& aJson, std::string_view aKey) {
  return *TQvJsonWriter::AddSetting(aJson, aKey, TJsonValue::CreateObject());
}

TJsonValue& AddArray(TJsonValue& aJson, std::string_view aKey) {
  return *TQvJsonWriter::AddSetting(aJson, aKey, TJsonValue::CreateArray());
}

void Add2d(TJsonValue& aParent, const TUnits& aUnits, qv::TFieldSum aTotal, qv::TFieldSum aUsed,
           qv::TFieldSum aWasted, qv::TFieldSum aRecyclable, int64_t aCutCount, Extended aCutsLength) {
  TJsonValue& o = AddObject(aParent, "2d");
  TQvJsonWriter::AddField(o, "field", aUnits.Field, aTotal);
  TQvJsonWriter::AddField(o, "usedField", aUnits.Field, aUsed);
  TQvJsonWriter::AddField(o, "wasteField", aUnits.Field, aWasted);
  TQvJsonWriter::AddField(o, "unusedField", aUnits.Field, aRecyclable);
  TQvJsonWriter::AddSetting(o, "cutCount", aCutCount);
  TQvJsonWriter::AddLength(o, "cutsLength", aUnits.Length, aCutsLength);
}

void Add1d(TJsonValue& aParent, const TUnits& aUnits, int64_t aTotal, int64_t aUsed, int64_t aWasted,
           int64_t aRecyclable, int64_t aCutCount, Extended aCutsLength) {
  TJsonValue& o = AddObject(aParent, "1d");
  TQvJsonWriter::AddLength(o, "length", aUnits.Length, static_cast<Extended>(aTotal));
  TQvJsonWriter::AddLength(o, "usedLength", aUnits.Length, static_cast<Extended>(aUsed));
  TQvJsonWriter::AddLength(o, "wasteLength", aUnits.Length, static_cast<Extended>(aWasted));
  TQvJsonWriter::AddLength(o, "unusedLength", aUnits.Length, static_cast<Extended>(aRecyclable));
  TQvJsonWriter::AddSetting(o, "cutCount", aCutCount);
  TQvJsonWriter::AddLength(o, "cutsLength", aUnits.Length, aCutsLength);
}

// The shape's text embedded as JSON when it is JSON, else as a string.
TJsonValuePtr ShapeValue(const std::string& aText) {
  try {
    return qv::ParseJson(aText);
  } catch (const qv::EJsonParseError&) {
    return TJsonValue::CreateString(aText);
  }
}

// The text without leading and trailing blanks and control characters.
std::string Trimmed(const std::string& aText) {
  size_t b = 0, e = aText.size();
  while (b < e && static_cast<unsigned char>(aText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(aText[e - 1]) <= ' ') --e;
  return aText.substr(b, e - b);
}

// The stack size of a stack-cut standard sheet (a stack size of 0 counts as 1); 0 for
// a sheet that is cut one at a time.
int64_t StackSizeOf(const qv::TUsedSheet& aUsedSheet) {
  const qv::ISheetPtr& sheet = aUsedSheet.Sheet();
  const qv::IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!sheet || !material || !material->GetStackCutting() || !sheet->IsStandard()) return 0;
  return sheet->GetStackSize() == 0 ? 1 : static_cast<int64_t>(sheet->GetStackSize());
}

}  // namespace

TJsonValuePtr CuttingToJson(qv::TTask& aTask, qv::TUsedSheet& aUsedSheet, int64_t aQuantity, int64_t aStackSize,
                            const qv::TDefaultUnits& aDefUnits) {
  const TUnits units = ResolveUnits(aDefUnits);
  TJsonValuePtr result = TJsonValue::CreateObject();
  TJsonValue& e = *result;
  const qv::ISheetPtr& sheet = aUsedSheet.Sheet();
  const qv::IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;

  TQvJsonWriter::AddSetting(e, "stockItemId", sheet ? sheet->GetId() : int64_t{-1});
  TQvJsonWriter::AddSetting(e, "quantity", aQuantity);
  if (aStackSize > 0) TQvJsonWriter::AddSetting(e, "stackSize", aStackSize);
  // The statistics count every sheet the element stands for.
  const int64_t sheets = aStackSize > 0 ? aQuantity * aStackSize : aQuantity;

  int32_t cutCount = 0;
  Extended cutsLength = 0;
  aTask.GetCutsInfo(aUsedSheet, cutCount, cutsLength);
  TJsonValue& stats = AddObject(e, "statistics");
  int64_t total = 0, used = 0, wasted = 0, recyclable = 0;
  if (material && material->GetKind() == qv::mk2D) {
    aTask.CalcFields(aUsedSheet, total, used, wasted, recyclable, qv::TMaterialKinds{qv::mk2D});
    // One sheet's areas times many sheets: past 64 bits for large stock.
    const qv::TFieldSum n = sheets;
    Add2d(stats, units, total * n, used * n, wasted * n, recyclable * n, int64_t{cutCount} * sheets,
          cutsLength * static_cast<Extended>(sheets));
  } else {
    aTask.CalcLengths(aUsedSheet, total, used, wasted, recyclable);
    Add1d(stats, units, total * sheets, used * sheets, wasted * sheets, recyclable * sheets, int64_t{cutCount} * sheets,
          cutsLength * static_cast<Extended>(sheets));
  }

  TJsonValue& pieces = AddArray(e, "pieces");
  const qv::TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t i = 0; i < placed.Count(); ++i) {
    const qv::TUsedFormat& p = *placed.GetItem(i);
    TJsonValue& o = *pieces.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddSetting(o, "pieceId", p.theFormat ? p.theFormat->GetId() : int64_t{-1});
    TQvJsonWriter::AddLength(o, "x", units.Length, static_cast<Extended>(p.thePosX));
    TQvJsonWriter::AddLength(o, "y", units.Length, static_cast<Extended>(p.thePosY));
    TQvJsonWriter::AddSetting(o, "rotated", p.theRotated);
    const qv::IMaterialPtr pieceMaterial = p.theFormat ? p.theFormat->GetMaterial() : nullptr;
    if (pieceMaterial && pieceMaterial->GetKind() == qv::mk1D) TQvJsonWriter::AddSetting(o, "mirrored", p.theMirrored);
  }

  TJsonValue& rest = AddArray(e, "rest");
  const qv::TWasteRects& waste = aUsedSheet.Waste();
  for (int i = 0; i < waste.Count(); ++i) {
    const qv::TWasteRect& w = waste[i];
    TJsonValue& o = *rest.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddLength(o, "x", units.Length, static_cast<Extended>(w.X()));
    TQvJsonWriter::AddLength(o, "y", units.Length, static_cast<Extended>(w.Y()));
    TQvJsonWriter::AddLength(o, "length", units.Length, static_cast<Extended>(w.Length()));
    TQvJsonWriter::AddLength(o, "width", units.Length, static_cast<Extended>(w.Width()));
    if (w.Shape()) {
      AddEnumSetting(o, "shapeType", w.Shape()->GetShapeType());
      TQvJsonWriter::AddSetting(o, "shape", ShapeValue(w.Shape()->SaveToString(units.Length, units.Angle)));
    }
    TQvJsonWriter::AddSetting(o, "identifier", w.Identifier());
    TQvJsonWriter::AddSetting(o, "usable", aUsedSheet.IsReusable(w));
  }

  TJsonValue& cuts = AddArray(e, "cuts");
  qv::TCuts& list = aUsedSheet.Cuts();
  for (int i = 0; i < list.Count(); ++i) {
    const qv::TCut& c = *list[i];
    TJsonValue& o = *cuts.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddLength(o, "startX", units.Length, static_cast<Extended>(c.GetPosX()));
    TQvJsonWriter::AddLength(o, "startY", units.Length, static_cast<Extended>(c.GetPosY()));
    TQvJsonWriter::AddLength(o, "endX", units.Length, static_cast<Extended>(c.GetTarX()));
    TQvJsonWriter::AddLength(o, "endY", units.Length, static_cast<Extended>(c.GetTarY()));
  }
  return result;
}

void SaveOutput(qv::TTask* aTask, TJsonValue& aData, const qv::TDefaultUnits& aDefUnits) {
  const TUnits units = ResolveUnits(aDefUnits);
  TQvJsonWriter::AddSetting(aData, "version", 2);
  TJsonValue& defUnits = AddObject(aData, "defaultUnits");
  AddEnumSetting(defUnits, "length", units.Length);
  AddEnumSetting(defUnits, "field", units.Field);
  AddEnumSetting(defUnits, "angle", units.Angle);
  if (!aTask) return;

  TJsonValue& stats = AddObject(aData, "statistics");
  qv::TFieldSum totalField = 0, usedField = 0, wastedField = 0, recyclableField = 0;
  int32_t cutCount = 0;
  Extended cutsLength = 0;
  aTask->CalcFields(totalField, usedField, wastedField, recyclableField, qv::TMaterialKinds{qv::mk2D});
  aTask->GetCutsInfo(cutCount, cutsLength, qv::TMaterialKinds{qv::mk2D});
  Add2d(stats, units, totalField, usedField, wastedField, recyclableField, cutCount, cutsLength);
  int64_t total = 0, used = 0, wasted = 0, recyclable = 0;
  aTask->CalcLengths(total, used, wasted, recyclable);
  aTask->GetCutsInfo(cutCount, cutsLength, qv::TMaterialKinds{qv::mk1D});
  Add1d(stats, units, total, used, wasted, recyclable, cutCount, cutsLength);
  // The pieces: placed, and left of every piece the input asks for (those the reader
  // skipped among them).
  if (const TdmQaCommon* module = dmQaCommon()) {
    int64_t placed = 0;
    const qv::TUsedSheets& sheets = aTask->UsedSheets();
    for (int32_t i = 0; i < sheets.Count(); ++i) placed += sheets.GetItem(i)->UsedFormats().Count();
    TJsonValue& pieces = AddObject(stats, "pieces");
    TQvJsonWriter::AddSetting(pieces, "used", placed);
    TQvJsonWriter::AddSetting(pieces, "left", module->DemandedPieces() - placed);
  }

  TJsonValue& cuttings = AddArray(aData, "cuttings");
  // A run of identical stack-cut sheets is cut in full stacks and, for the sheets left
  // over, once more in a lower stack when the material allows a partial stack of that
  // many sheets, else one sheet at a time: no sheet of the run is dropped, and no stack
  // is lower than the material allows.
  auto closeRun = [&](qv::TUsedSheet& aFirst, int64_t aCount) {
    const int64_t stack = StackSizeOf(aFirst);
    if (stack == 0) {
      cuttings.Append(CuttingToJson(*aTask, aFirst, aCount, 0, aDefUnits));
      return;
    }
    if (aCount / stack > 0) cuttings.Append(CuttingToJson(*aTask, aFirst, aCount / stack, stack, aDefUnits));
    const int64_t rest = aCount % stack;
    if (rest == 0) return;
    const qv::IMaterialPtr material = aFirst.Sheet()->GetMaterial();
    if (rest >= 2 && material->GetAllowPartialStack() && rest >= int64_t{material->GetMinStackSize()})
      cuttings.Append(CuttingToJson(*aTask, aFirst, 1, rest, aDefUnits));
    else
      cuttings.Append(CuttingToJson(*aTask, aFirst, rest, 1, aDefUnits));
  };
  qv::TUsedSheets& sheets = aTask->UsedSheets();
  qv::TUsedSheet* first = nullptr;
  int64_t count = 0;
  for (int32_t i = 0; i < sheets.Count(); ++i) {
    qv::TUsedSheet* sheet = sheets.GetItem(i);
    if (first && sheet->Compare(*first)) {
      ++count;
      continue;
    }
    if (first) closeRun(*first, count);
    first = sheet;
    count = 1;
  }
  if (first) closeRun(*first, count);
}

namespace {

// The name of the temporary file beside aFileName that the result is written to first
// (mkstemp's pattern).
std::string TemporaryBeside(const std::string& aFileName) {
  namespace fs = std::filesystem;
  const fs::path target(aFileName);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (folder / ("." + target.filename().string() + ".XXXXXX")).string();
}

}  // namespace

void CheckResultFileWritable(const std::string& aFileName) {
  const std::string name = Trimmed(aFileName);
  if (name.empty()) return;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", name, std::strerror(EISDIR)));
  std::string probe = TemporaryBeside(name);
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", name, std::strerror(errno)));
  ::close(fd);
  ::unlink(probe.c_str());
}

void WriteFileAtomically(const std::string& aFileName, const std::string& aText) {
  std::string temp = TemporaryBeside(aFileName);
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", aFileName, std::strerror(errno)));
  }
  auto fail = [&](int aErr) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot write file \"%s\". %s", aFileName, std::strerror(aErr)));
  };
  // Readable as a file created the usual way would be (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < aText.size()) {
    const ssize_t n = ::write(fd, aText.data() + done, aText.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot write file \"%s\". %s", aFileName, std::strerror(err)));
  }
  if (::rename(temp.c_str(), aFileName.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", aFileName, std::strerror(err)));
  }
}

bool SaveOutput(qv::TTask* aTask, const std::string& aFileName, const qv::TDefaultUnits& aDefUnits,
                std::FILE* aStdout) {
  TJsonValuePtr doc = TJsonValue::CreateObject();
  SaveOutput(aTask, *doc, aDefUnits);
  const std::string text = qv::PrintJson(*doc);
  const std::string name = Trimmed(aFileName);
  if (name.empty()) {
    std::fwrite(text.data(), 1, text.size(), aStdout);
    std::fflush(aStdout);
  } else {
    WriteFileAtomically(name, text);
  }
  return true;
}

}  // namespace qa
