// The piece and sheet sections of the project file, which the task record of the
// job list reuses for a task's remaining pieces and sheets.
//
// A section is an unsigned 16-bit section version, a signed 32-bit count (0 or less:
// no records) and the records. The writers write section version 52; the readers
// take the section versions 5, 6-9, 10-12, 20-22 and 23-52.
//
// References between records are the 64-bit ids the entities had when the file was
// written, -1 for none. A reader resolves them through maps from file id to entity;
// an id the map does not hold raises "Item not found". An entity that is about to
// be written with a negative id (a temporary one, which a reader would take for
// "none" or for another entity) makes the writer raise instead.
//
// Every count is checked against the bytes the stream has left before any record
// is read, and every length read from an older layout is range-checked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "uIBand.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uISheet.h"
#include "uVmExceptions.h"
#include "uVmTypes.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

template <class T>
using TFileIdMap = std::unordered_map<int64_t, std::shared_ptr<T>>;

class EFileSSIError : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EFileSSIError"; }
};

// The layout of one kind of binary record: its fields in the order they are
// written, each with the record versions that carry it. The readers read through
// a TRecordReader over the layout, and the counts of a section are checked against
// the smallest record the same layout gives for the version, so that the check and
// the reader cannot disagree.
enum class TRecordField : uint8_t {
  Byte,      // 1 byte: a byte, a Boolean or a one-byte enumeration
  Word,      // 2 bytes
  Long,      // 4 bytes: a signed or unsigned 32-bit value
  Int64,     // 8 bytes
  Extended,  // 10 bytes
  Text,      // a text: its 4-byte length, then its bytes
};

struct TRecordFieldSpec {
  TRecordField Type;
  uint16_t From = 0;     // the first record version that carries the field
  uint16_t To = 0xFFFF;  // the last one
};

using TRecordLayout = std::span<const TRecordFieldSpec>;

// The smallest record of aLayout in aVersion (every text empty).
int64_t MinRecordSize(TRecordLayout aLayout, uint16_t aVersion);

// Reads one record field by field. Each read must be the next field that the
// layout carries in this version; a read out of step with the layout, or a record
// left before its last field, is an assertion failure (a fault of the reader, never
// of the file).
class TRecordReader {
 public:
  TRecordReader(vm::TVmBinaryStream& aStream, TRecordLayout aLayout, uint16_t aVersion)
      : theStream(aStream), theLayout(aLayout), theVersion(aVersion) {}

  uint8_t Byte();
  bool Boolean();
  uint16_t Word();
  int32_t Integer();
  uint32_t Cardinal();
  int64_t Int64();
  vm::Extended ReadExtended();
  std::string Text();
  // The record was read to its end.
  void Done();

  uint16_t Version() const { return theVersion; }

 private:
  void Next(TRecordField aType);

  vm::TVmBinaryStream& theStream;
  TRecordLayout theLayout;
  uint16_t theVersion;
  std::size_t theIndex = 0;
};

class TFileSSISections {
 public:
  static constexpr uint16_t kSectionVersion = 52;

  static void SaveFormats(vm::TVmBinaryStream& aHelper, const IFormats& aFormats);
  static void SaveSheets(vm::TVmBinaryStream& aHelper, const ISheets& aSheets);

  // Reads one piece section and adds every piece to aFormats; aFormatMap, when given,
  // receives each piece under its file id (a file id met twice raises).
  static void LoadFormats(vm::TVmBinaryStream& aHelper, IFormats& aFormats, TFileIdMap<IFormat>* aFormatMap,
                          const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
                          const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject,
                          const IMaterialPtr& aDefMaterial);
  static void LoadSheets(vm::TVmBinaryStream& aHelper, ISheets& aSheets, TFileIdMap<ISheet>* aSheetMap,
                         const TFileIdMap<IMaterial>& aMaterialMap, const IMaterialPtr& aDefMaterial);

  // Raises "Error reading file!" unless aCount records of at least aMinBytes each fit
  // into what the stream has left.
  static void CheckCount(vm::TVmBinaryStream& aHelper, int64_t aCount, int64_t aMinBytes);
  // The same for records of aLayout in aVersion.
  static void CheckCount(vm::TVmBinaryStream& aHelper, int64_t aCount, TRecordLayout aLayout, uint16_t aVersion) {
    CheckCount(aHelper, aCount, MinRecordSize(aLayout, aVersion));
  }
  // The layouts of the records of the piece and the sheet section, by section version.
  static TRecordLayout PieceLayout();
  static TRecordLayout SheetLayout();
  // The id written for a referenced entity: its id, or -1 for none; a negative id raises.
  static int64_t RefId(const IEntity* aEntity);
  // The entity a file id stands for: null for a negative id, else the map's entry.
  template <class T>
  static std::shared_ptr<T> Resolve(const TFileIdMap<T>& aMap, int64_t aFileId) {
    if (aFileId < 0) return nullptr;
    const auto it = aMap.find(aFileId);
    if (it == aMap.end()) throw EFileSSIError("Item not found");
    return it->second;
  }
};

}  // namespace qv
