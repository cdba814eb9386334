// Used sheets: the laid-out stock items of a solution.
//
// A TUsedSheet is one stock sheet or bar with the pieces placed on it, the waste left
// over, the cuts that separate them and its output page. Its cut list stays empty
// while a search replaces layouts and is calculated on its first read, by an algorithm
// of the kind that laid the sheet out. TUsedSheets is the ordered list of the used
// sheets of one solution; each used sheet's page index is its position in the list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "uCuts.h"
#include "uPageData.h"
#include "uQvAlgorithm.h"
#include "uUsedFormats.h"
#include "uWaste.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

class IBand;
class IBands;
class IFormat;
class IFormats;
class IMaterial;
class IMaterials;
class IProject;
class ISheet;
class ISheets;
struct TProjectNo;

class TUsedSheet {
 public:
  explicit TUsedSheet(int32_t aId);
  static std::unique_ptr<TUsedSheet> Copy(int32_t aId, const TUsedSheet& aOther);
  ~TUsedSheet();
  TUsedSheet(const TUsedSheet&) = delete;
  TUsedSheet& operator=(const TUsedSheet&) = delete;

  // Drops the sheet and empties pieces, waste and cuts; the page data is reset.
  void Clear();
  // Same sheet, deep copies of pieces, waste, cuts and page data; the id stays.
  void Assign(const TUsedSheet& aOther);

  int32_t Id() const { return theId; }
  void SetId(int32_t aValue) { theId = aValue; }
  const std::shared_ptr<ISheet>& Sheet() const { return theSheet; }
  // A different sheet refreshes the page data.
  void SetSheet(std::shared_ptr<ISheet> aValue);
  TUsedFormats& UsedFormats() { return theUsedFormats; }
  const TUsedFormats& UsedFormats() const { return theUsedFormats; }
  TWasteRects& Waste() { return theWaste; }
  const TWasteRects& Waste() const { return theWaste; }
  TPageData& PageData() { return *thePageData; }
  const TPageData& PageData() const { return *thePageData; }

  // The kind of algorithm that laid the sheet out; its cuts are calculated by the same
  // kind.
  TAlgorithmType AlgorithmType() const { return theAlgorithmType; }
  void SetAlgorithmType(TAlgorithmType aValue) { theAlgorithmType = aValue; }

  // The cuts, calculated first when the list is empty.
  TCuts& Cuts();
  // The list as it stands, without calculating.
  const TCuts& StoredCuts() const { return theCuts; }
  // Fills aCuts for this sheet through a new algorithm without a thread.
  void CalculateCuts(TCuts& aCuts, TCutDirection aPrefCutDir) const;
  // Number of cuts and their total length (tenths of a millimetre).
  void GetCutsInfo(int32_t& aCount, Extended& aLength);

  // Replaces the cut list by the one stored in a record.
  void LoadCuts(vm::TVmBinaryStream& aStream) { theCuts.Load(aStream); }

  // Same sheet object, same pieces in the same places.
  bool Compare(const TUsedSheet& aOther) const;
  void UpdatePageData();
  // Whether a rest is worth keeping as stock of the sheet's material.
  bool IsReusable(const TWasteRect& aWaste) const;
  // How useful the rests are (about 0 to 1, higher is better); 1 without rests.
  Extended CalcWasteQuality() const;
  // Rebinds the sheet and the pieces to the objects of the same ids (after the stores
  // were reloaded); a sheet missing from the map stays.
  void RemapFormatsAndSheets(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                             const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap);
  // Moves the sheet and the pieces onto standalone copies whose quantities count their
  // uses (see TUsedFormats::DetachFormats).
  void DetachFormatsAndSheets(IFormats& aFormats, ISheets& aSheets,
                              std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                              std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
                              std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap);

 private:
  int32_t theId;
  std::shared_ptr<ISheet> theSheet;
  TUsedFormats theUsedFormats;
  TWasteRects theWaste;
  TCuts theCuts;
  std::unique_ptr<TPageData> thePageData;
  TAlgorithmType theAlgorithmType = atRectangles;
};

class TUsedSheets {
 public:
  TUsedSheets() = default;
  TUsedSheets(const TUsedSheets& aOther) { Assign(aOther); }
  TUsedSheets& operator=(const TUsedSheets& aOther) {
    Assign(aOther);
    return *this;
  }
  ~TUsedSheets() = default;

  void Clear();
  void Assign(const TUsedSheets& aOther);
  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  TUsedSheet* GetItem(int32_t aIdx) const;
  TUsedSheet* operator[](int32_t aIdx) const { return GetItem(aIdx); }
  int32_t FindById(int32_t aId) const;
  TUsedSheet* GetById(int32_t aId) const;
  int32_t CurrentId() const { return theCurrentId; }

  // A negative or taken id is replaced by the list's next id.
  TUsedSheet* Add(int32_t aId);
  TUsedSheet* Insert(int32_t aIndex, int32_t aId);
  void Remove(TUsedSheet* aUsedSheet);
  void Delete(int32_t aIdx);
  // A missing id is an assertion failure.
  void DeleteById(int32_t aId);
  void DeleteLast();
  void Move(int32_t aCurIndex, int32_t aNewIndex);

  // Cut count and length over the used sheets of aMaterial (the same object).
  void GetCutsInfo(const std::shared_ptr<IMaterial>& aMaterial, int32_t& aCount, Extended& aLength);
  Extended CalcPerimeter() const;
  uint64_t CalcLayoutQuality() const;
  // Rewards layouts that repeat the same pieces on one used sheet (1), on the previous
  // one (0.5) or the one before (0.25); the mean over all placed pieces.
  Extended CalcLayoutScore() const;
  // 1 for an empty list, else the mean of the used sheets' waste quality.
  Extended CalcWasteQuality() const;
  void RemapFormatsAndSheets(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                             const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap);
  void DetachFormatsAndSheets(IFormats& aFormats, ISheets& aSheets,
                              std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                              std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
                              std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap);
  // Each entity in use once (by id; a later object of the same id replaces an earlier
  // one), appended in the order first met: the sheets, the placed pieces, their
  // projects, the sheets' materials and the bands on the pieces' four sides.
  void BuildSheetList(std::vector<std::shared_ptr<ISheet>>& aList) const;
  void BuildFormatList(std::vector<std::shared_ptr<IFormat>>& aList) const;
  void BuildProjectList(std::vector<std::shared_ptr<IProject>>& aList) const;
  void BuildMaterialList(std::vector<std::shared_ptr<IMaterial>>& aList) const;
  void BuildBandList(std::vector<std::shared_ptr<IBand>>& aList) const;
  // Numbers the entities in use from 1 in the order of their store: aMap[id] = number.
  void BuildSheetNoMap(const ISheets& aSheets, std::map<int64_t, uint32_t>& aMap) const;
  void BuildFormatNoMap(const IFormats& aFormats, std::map<int64_t, uint32_t>& aMap) const;
  void BuildMaterialNoMap(const IMaterials& aMaterials, std::map<int64_t, uint32_t>& aMap) const;
  void BuildBandNoMap(const IBands& aBands, std::map<int64_t, uint32_t>& aMap) const;
  // Numbers the projects of the placed pieces (ascending project id) and, within each,
  // its placed pieces from 1 in store order. Pieces without a project are left out.
  void BuildProjectFormatNoMap(const IFormats& aFormats, std::map<int64_t, TProjectNo>& aMap) const;

  // A used sheet with one piece on a sheet that is not a standard size goes to the end.
  void MoveSinglePieceCuttingsToEnd();
  // Bar materials first, then by material; within a material standard sizes first,
  // layouts of several pieces before single ones, larger sheets first, less waste first.
  // Equal used sheets keep their order. Page indexes are not renumbered.
  void Sort();

  // The binary record (version 52): per used sheet its id, its sheet's id, pieces,
  // waste, cuts (calculated first when never read) and page. Load reads versions 5-52
  // and resolves sheets and pieces through the maps; a missing id raises "Item not found".
  static constexpr uint16_t kStreamVersion = 52;
  bool Save(vm::TVmBinaryStream& aStream);
  bool Load(vm::TVmBinaryStream& aStream, const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
            const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap);

  // Shows only the used sheets whose waste share is at most aMaxWaste; the recyclable
  // rests count as waste only with aIncludeRecyclableWaste. Always starts from the full
  // list, so a second call with a larger limit brings hidden sheets back.
  void Filter(Extended aMaxWaste, bool aIncludeRecyclableWaste);
  void ClearFilter();
  bool IsFiltered() const { return theSnapshot != nullptr; }

 private:
  int32_t TakeId(int32_t aId);
  // aFreeId: an id no used sheet holds, or -1 for the next id.
  int32_t TakeFreeId(int32_t aFreeId);
  TUsedSheet* Append(int32_t aTakenId);
  void Renumber();
  void UpdateCurrentId();

  using TList = std::vector<std::shared_ptr<TUsedSheet>>;
  TList theItems;
  // While filtered: every used sheet in its unfiltered order (shared with theItems).
  std::unique_ptr<TList> theSnapshot;
  int32_t theCurrentId = 0;
};

}  // namespace qv
