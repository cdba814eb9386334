// Every binary record loader against damaged records: a record cut short, every
// byte changed in a few ways, and the values that used to overflow. A load either
// succeeds or raises the system's exception, and whatever it accepted can go
// through the geometry that follows a load without leaving the 32-bit range (the
// sanitizer build turns any such overflow into a failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "uCuts.h"
#include "uFormat.h"
#include "uMaterial.h"
#include "uPageData.h"
#include "uQvRecordRange.h"
#include "uRectsOnPos.h"
#include "uSheet.h"
#include "uSlantShape.h"
#include "uUsedFormats.h"
#include "uUsedSheets.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"
#include "uWaste.h"

namespace qv {
namespace {

using TBytes = std::vector<uint8_t>;

// The entities the records refer to by id.
struct TWorld {
  IMaterialPtr Material = TMaterial::Create();
  IFormatPtr A = TFormat::Create(), B = TFormat::Create();
  ISheetPtr Sheet = TSheet::Create();
  std::unordered_map<int64_t, std::shared_ptr<IFormat>> Formats;
  std::unordered_map<int64_t, std::shared_ptr<ISheet>> Sheets;

  TWorld() {
    Material->SetKind(mk2D);
    Material->SetKerf(4);
    for (const IFormatPtr& f : {A, B}) {
      f->SetMaterial(Material);
      f->SetWidth(500);
    }
    A->SetLength(400);
    B->SetLength(300);
    A->SetId(1);
    B->SetId(2);
    Sheet->SetMaterial(Material);
    Sheet->SetLength(704);
    Sheet->SetWidth(500);
    Sheet->SetId(7);
    Formats = {{1, A}, {2, B}};
    Sheets = {{7, Sheet}};
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

template <class F>
TBytes Write(F&& aSave) {
  vm::TVmMemoryStream mem;
  vm::TVmBinaryStream out(mem);
  aSave(out);
  return mem.Bytes();
}

TBytes Hex(const std::string& aHex) {
  TBytes bytes;
  for (std::size_t i = 0; i + 1 < aHex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return bytes;
}

void Fill(TWasteRects& aWaste) {
  aWaste.Add(0, 0, 300, 200);
  aWaste.Add(400, 250, 100, 900, nullptr, "rest", 12);
  aWaste.Add(0, 600, 1000, 80, TSlantShape::Create(0.5L, -0.25L));
}

// A loader and the calculations that follow it. Load raises or leaves an object
// that the calculations accept.
struct TLoader {
  const char* Name;
  std::function<TBytes()> Record;
  std::function<void(vm::TVmBinaryStream&)> Load;
};

const std::vector<TLoader>& Loaders() {
  static const std::vector<TLoader> loaders = {
      {"TWasteRects",
       [] {
         TWasteRects w;
         Fill(w);
         return Write([&](vm::TVmBinaryStream& s) { w.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TWasteRects w;
         w.Load(s);
         (void)w.GetField();
         (void)w.GetBoundingBox();
         (void)w.WastedField(2000, 2000);
         (void)w.RecycledField(2000, 2000);
         (void)w.GetFieldInRect(0, 0, kMaxRecordExtent, kMaxRecordExtent);
         for (int i = 0; i < w.Count(); ++i) (void)w[i].GetShapePathAsString();
       }},
      {"TUsedFormats",
       [] {
         TUsedFormats u;
         u.Add(World().A, 0, 0, false, false);
         u.Add(World().B, 404, 0, true, true);
         return Write([&](vm::TVmBinaryStream& s) { u.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TUsedFormats u;
         u.Load(s, World().Formats);
         (void)u.CalcLayoutQuality();
         (void)u.CalcPerimeter();
         int32_t l, t, r, b;
         u.CalcBoundingBox(l, t, r, b);
       }},
      {"TRectsOnPos",
       [] {
         TRectsOnPos r;
         r.Add(0, 0, 400, 500, 1);
         r.Add(404, 0, 300, 500, 1);
         return Write([&](vm::TVmBinaryStream& s) { r.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TRectsOnPos r;
         r.Load(s);
         (void)r.GetField();
         (void)r.GetBoundingBox();
         (void)r.GetBorder(kMaxRecordExtent, kMaxRecordExtent);
         int64_t border = 0;
         (void)r.GetEdges(kMaxRecordExtent, kMaxRecordExtent, border);
         (void)r.GetFieldInRect(0, 0, kMaxRecordExtent, kMaxRecordExtent);
         (void)r.WastedField(2000, 2000);
         (void)r.CalcRecycledWasteQuality(2000, 2000, 6000, 6000, kMaxRecordExtent, kMaxRecordExtent);
         r.Sort1D();
       }},
      {"TCuts",
       [] {
         TCuts c;
         c.Add(-1, 404, 0, 404, 500);
         c.Add(-1, 0, 250, 704, 250);
         return Write([&](vm::TVmBinaryStream& s) { c.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TCuts c;
         c.Load(s);
         for (int angle : {90, 180, 270}) c.Rotate(angle, kMaxRecordExtent, kMaxRecordExtent);
         c.RemoveInvalid(kMaxRecordExtent, kMaxRecordExtent);
         c.RemoveDuplicates();
       }},
      {"TPageData",
       [] {
         TPageData p;
         TCuts c;
         c.Add(-1, 404, 0, 404, 500);
         p.SetSheetLength(704);
         p.SetSheetWidth(500);
         p.SetKerf(4);
         p.SetCuts(&c);
         return Write([&](vm::TVmBinaryStream& s) { p.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TPageData p;
         p.Load(s);
         int32_t x = 10, y = 20;
         try {
           p.CalcPoint(x, y);
           p.UnCalcPoint(x, y);
         } catch (const vm::Exception&) {
           // a turn by another angle than a quarter is refused, not computed
         }
       }},
      {"TUsedSheets",
       [] {
         TUsedSheets list;
         TUsedSheet* u = list.Add(3);
         u->SetSheet(World().Sheet);
         u->UsedFormats().Add(World().A, 0, 0, false, false);
         u->UsedFormats().Add(World().B, 404, 0, false, false);
         u->Waste().Add(0, 0, 10, 10);
         return Write([&](vm::TVmBinaryStream& s) { list.Save(s); });
       },
       [](vm::TVmBinaryStream& s) {
         TUsedSheets list;
         list.Load(s, World().Sheets, World().Formats);
         (void)list.CalcLayoutQuality();
         (void)list.CalcPerimeter();
         (void)list.CalcLayoutScore();
         (void)list.CalcWasteQuality();
         list.Sort();
       }},
  };
  return loaders;
}

// Runs the load; false when it raised the system's exception. Anything else that
// escapes fails the test.
bool TryLoad(const TLoader& aLoader, const TBytes& aBytes) {
  vm::TVmMemoryStream mem(aBytes);
  vm::TVmBinaryStream in(mem);
  try {
    aLoader.Load(in);
    return true;
  } catch (const vm::Exception&) {
    return false;
  }
}

// Test names show a loader by its name, never its raw bytes.
void PrintTo(const TLoader& aLoader, std::ostream* aOut) { *aOut << aLoader.Name; }

class RecordLoaders : public ::testing::TestWithParam<TLoader> {};

TEST_P(RecordLoaders, ReadBackWhatTheyWrote) {
  EXPECT_TRUE(TryLoad(GetParam(), GetParam().Record()));
}

TEST_P(RecordLoaders, RefuseEveryTruncatedRecord) {
  const TBytes full = GetParam().Record();
  for (std::size_t n = 0; n < full.size(); ++n)
    EXPECT_FALSE(TryLoad(GetParam(), TBytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))))
        << "record cut to " << n << " of " << full.size() << " bytes";
}

TEST_P(RecordLoaders, SurviveEveryMutatedByte) {
  const TBytes full = GetParam().Record();
  for (std::size_t i = 0; i < full.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t(full[i] ^ 0x01),
                          uint8_t(full[i] ^ 0x40)}) {
      TBytes bytes = full;
      bytes[i] = value;
      SCOPED_TRACE(::testing::Message() << "byte " << i << " set to " << int(value));
      TryLoad(GetParam(), bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, RecordLoaders, ::testing::ValuesIn(Loaders()),
                         [](const ::testing::TestParamInfo<TLoader>& aInfo) { return std::string(aInfo.param.Name); });

// Records whose values passed the loaders before and overflowed in the loader or in
// the next calculation.
TEST(RecordLoaders, RefuseValuesOutsideTheCoordinateRange) {
  const TLoader& waste = Loaders()[0];
  const TLoader& formats = Loaders()[1];
  const TLoader& rects = Loaders()[2];
  const TLoader& cuts = Loaders()[3];
  struct TCase {
    const char* What;
    const TLoader& Loader;
    TBytes Bytes;
  };
  const TCase cases[] = {
      // version 5 in millimetres: 214748365 x 10 leaves the 32-bit range
      {"waste v5 x * 10", waste, Hex("05000100000000000000cdcccc0c0100000001000000")},
      {"waste v52 x + length", waste,
       Hex("3400" "01000000" "ffffff7f" "00000000" "01000000" "01000000" "9cffffff" "ffffffffffffffff" "00" "9cffffff")},
      {"waste v52 negative width", waste,
       Hex("3400" "01000000" "00000000" "00000000" "01000000" "ffffffff" "9cffffff" "ffffffffffffffff" "00" "9cffffff")},
      // piece 1 (400 long) at x 2147483647
      {"placed piece x + length", formats,
       Hex("3400" "01000000" "0100000000000000" "ffffff7f" "00000000" "00" "00")},
      {"placed piece v5 x * 10", formats, Hex("0500" "01000000" "00000000" "01000000" "00000000" "cdcccc0c" "00")},
      {"rect x + length", rects, Hex("3400" "01000000" "ffffff7f" "00000000" "01000000" "01000000")},
      {"rect negative y", rects, Hex("3400" "01000000" "00000000" "ffffffff" "01000000" "01000000")},
      {"cut beyond the range", cuts, Hex("3400" "01000000" "00000000" "00000080" "00000000" "00000000" "00000000")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    vm::TVmMemoryStream mem(c.Bytes);
    vm::TVmBinaryStream in(mem);
    try {
      c.Loader.Load(in);
      ADD_FAILURE() << "accepted";
    } catch (const vm::Exception& e) {
      EXPECT_EQ(e.Message(), "Error reading file!");
    }
  }
}

// Rectangles each in range whose lengths add up past it: laying them end to end is
// refused before anything moves.
TEST(RecordLoaders, RectanglesTooLongToLayEndToEnd) {
  struct TCase {
    std::vector<int32_t> Lengths;
    bool Refused;
  };
  const TCase cases[] = {
      {{kMaxRecordExtent / 2, kMaxRecordExtent / 2}, false},
      {{kMaxRecordExtent / 2, kMaxRecordExtent / 2, 1}, true},
      {{kMaxRecordExtent, kMaxRecordExtent, kMaxRecordExtent}, true},  // past 2^31
  };
  for (const TCase& c : cases) {
    TBytes bytes = Hex("3400");
    const int32_t count = static_cast<int32_t>(c.Lengths.size());
    auto put = [&](int32_t v) {
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    };
    put(count);
    for (int32_t i = 0; i < count; ++i) {
      put(0);       // x
      put(i * 10);  // y
      put(c.Lengths[static_cast<size_t>(i)]);
      put(10);
    }
    vm::TVmMemoryStream mem(bytes);
    vm::TVmBinaryStream in(mem);
    TRectsOnPos r;
    r.Load(in);
    if (c.Refused) {
      EXPECT_THROW(r.Sort1D(), EIntOverflow);
      for (int32_t i = 0; i < count; ++i) EXPECT_EQ(r[i].X, 0);
    } else {
      r.Sort1D();
      EXPECT_EQ(r[count - 1].X, kMaxRecordExtent / 2);
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A record of used sheets with the given ids, each holding the one sheet of the
// table's record.
TBytes UsedSheetsRecord(const std::vector<int32_t>& aIds) {
  const TBytes one = Loaders()[5].Record();
  TBytes bytes(one.begin(), one.begin() + 2);  // version word
  const int32_t count = static_cast<int32_t>(aIds.size());
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(count >> (8 * k)));
  for (int32_t id : aIds) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(id >> (8 * k)));
    bytes.insert(bytes.end(), one.begin() + 10, one.end());
  }
  return bytes;
}

// Repeated ids take the next free id, as adding them one by one would; ids past the
// record range are refused before the next id could leave the 32-bit range.
TEST(RecordLoaders, UsedSheetIds) {
  struct TCase {
    std::vector<int32_t> Ids;
    std::vector<int32_t> Want;  // empty: refused
  };
  const TCase cases[] = {
      {{5, 5, 6}, {5, 6, 7}},
      {{3, 1, 3, 2}, {3, 1, 5, 2}},
      {{kMaxRecordExtent, 0}, {kMaxRecordExtent, 0}},
      {{2147483646, 0}, {}},
      {{-1}, {}},
  };
  for (const TCase& c : cases) {
    vm::TVmMemoryStream mem(UsedSheetsRecord(c.Ids));
    vm::TVmBinaryStream in(mem);
    TUsedSheets list;
    if (c.Want.empty()) {
      EXPECT_THROW(list.Load(in, World().Sheets, World().Formats), vm::Exception);
      continue;
    }
    list.Load(in, World().Sheets, World().Formats);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list[i]->Id());
    EXPECT_EQ(ids, c.Want);
    EXPECT_EQ(list.Add(-1)->Id(), *std::max_element(ids.begin(), ids.end()) + 1);
  }
}

}  // namespace
}  // namespace qv
