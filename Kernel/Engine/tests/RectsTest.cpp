// Piece rectangles (TRects) and placed rectangles (TRectsOnPos).
#include <gtest/gtest.h>

#include <zlib.h>

#include <utility>

#include "uRects.h"
#include "uRectsOnPos.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"

using namespace qv;

TEST(Rects, CopyWithoutOneTakesOnePieceAway) {
  TRects one;
  one.Add(100, 50, 1, 0, false, false);
  EXPECT_EQ(TRects::CopyWithoutOne(one, 0).Count(), 0);

  TRects three;
  three.Add(100, 50, 3, 0, false, false);
  TRects c = TRects::CopyWithoutOne(three, 0);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Items(0)->Count, 2);

  TRects two;
  two.Add(100, 50, 1, 0, false, false);
  two.Add(70, 40, 2, 0, false, false);
  TRects d = TRects::CopyWithoutOne(two, 0);
  ASSERT_EQ(d.Count(), 1);
  EXPECT_EQ(d.Items(0)->Length, 70);
  EXPECT_THROW(TRects::CopyWithoutOne(two, 2), vm::EAssertionFailed);
  EXPECT_EQ(TRects::CopyWithoutOne(TRects(), 5).Count(), 0);
}

TEST(Rects, CopyWithoutOneNotLargerThanItKeepsOnlyWhatFitsInsideThePiece) {
  TRects r;
  r.Add(500, 300, 2, 0, false, false);  // the piece placed
  r.Add(600, 100, 1, 0, false, false);  // longer: dropped
  r.Add(200, 200, 1, 0, false, false);  // fits
  r.Add(100, 400, 1, 0, true, false);   // too wide: dropped
  TRects c = TRects::CopyWithoutOneNotLargerThanIt(r, 0);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Items(0)->Count, 1);
  EXPECT_EQ(c.Items(1)->Length, 200);
}

// Bars place pieces in one order so that each set of pieces comes up once: with
// priorities the higher priority first, so after a piece come every piece of a lower
// priority, whatever its size, and the smaller ones of its own.
TEST(Rects, CopyWithoutOneNotLargerThanItKeepsThePiecesOfLowerPriorities) {
  TRects r;
  r.Add(900, 40, 2, 0, false, false, 10);   // the piece placed
  r.Add(2000, 40, 1, 0, false, false, 1);   // lower priority, longer: kept
  r.Add(1000, 40, 1, 0, false, false, 10);  // same priority, longer: dropped
  r.Add(500, 40, 1, 0, false, false, 10);   // same priority, shorter: kept
  r.Add(300, 40, 1, 0, false, false, 100);  // higher priority: dropped
  TRects c = TRects::CopyWithoutOneNotLargerThanIt(r, 0);
  std::vector<int32_t> lengths;
  for (int32_t i = 0; i < c.Count(); ++i) lengths.push_back(c.Items(i)->Length);
  EXPECT_EQ(lengths, (std::vector<int32_t>{900, 2000, 500}));
}

TEST(Rects, AddMergesOnlyEqualPieces) {
  TRects r;
  EXPECT_EQ(r.Add(100, 50, 1, 7, true, true), 0);
  EXPECT_EQ(r.Add(50, 100, 2, 7, true, true), 0);  // same piece turned
  EXPECT_EQ(r.Items(0)->Count, 3);
  EXPECT_EQ(r.Add(100, 50, 1, 8, true, true), 1);   // other weight
  EXPECT_EQ(r.Add(100, 50, 1, 7, false, true), 2);  // other rotatability
  EXPECT_EQ(r.Add(100, 50, 1, 7, true, false), 3);  // no check
}

TEST(Rects, DeleteOperations) {
  TRects r;
  r.Add(10, 10, 3, 0, false, false);
  r.Add(20, 20, 1, 0, false, false);
  r.Delete(0);
  EXPECT_EQ(r.Items(0)->Count, 2);
  EXPECT_FALSE(r.DeleteQuantity(0, 1));
  EXPECT_TRUE(r.DeleteQuantity(0, 5));
  EXPECT_EQ(r.Count(), 1);
  r.DeleteAll(0);
  EXPECT_EQ(r.Count(), 0);
  EXPECT_THROW(r.Delete(0), vm::EAssertionFailed);
  EXPECT_THROW(r.GetItem(-1), vm::EAssertionFailed);
}

TEST(Rects, FindBySize) {
  struct TCase {
    const char* Name;
    TFormatPlacementDir Dir;
    int32_t SizeX, SizeY, MinCut, HorzMax, VertMax;
    int32_t Index;
    bool Rotated;
  };
  // Records: 500 x 300 and 400 x 600, both rotatable.
  const TCase cases[] = {
      {"by length: the longer X wins, turned", frm_ByLength, 700, 700, 0, 0, 0, 1, true},
      {"by width: the larger Y wins", frm_ByWidth, 700, 700, 0, 0, 0, 1, false},
      {"only the first fits", frm_ByLength, 550, 320, 0, 0, 0, 0, false},
      {"nothing fits", frm_ByLength, 200, 200, 0, 0, 0, -1, false},
      // Rest 3 along X: accepted when within the edge allowance, whatever the minimum cut.
      {"thin rest within the allowance", frm_ByLength, 503, 300, 10, 5, 0, 0, false},
      {"thin rest beyond the allowance", frm_ByLength, 507, 300, 10, 5, 0, -1, false},
      {"rest at least the minimum cut", frm_ByLength, 510, 300, 10, 5, 0, 0, false},
      {"unknown method", static_cast<TFormatPlacementDir>(7), 700, 700, 0, 0, 0, -1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRects r;
    r.Add(500, 300, 1, 0, true, false);
    r.Add(400, 600, 1, 0, true, false);
    bool rotated = !c.Rotated;
    EXPECT_EQ(r.FindBySize(c.SizeX, c.SizeY, c.Dir, c.MinCut, c.HorzMax, c.VertMax, rotated), c.Index);
    if (c.Index >= 0) {
      EXPECT_EQ(rotated, c.Rotated);
    }
  }
}

TEST(Rects, SearchFlagsOfferEachOrientationOnce) {
  TRects r;
  r.Add(300, 200, 1, 0, true, false);
  r.Add(250, 250, 1, 0, true, false);  // square: both orientations at once
  bool rot;
  std::vector<std::pair<int32_t, bool>> offered;
  for (int32_t i; (i = r.FindBySize(1000, 1000, frm_ByLength, 0, 0, 0, rot)) >= 0;) offered.push_back({i, rot});
  const std::vector<std::pair<int32_t, bool>> expected = {{0, false}, {1, false}, {0, true}};
  EXPECT_EQ(offered, expected);
  r.ClearSearchFlags();
  EXPECT_EQ(r.FindBySize(1000, 1000, frm_ByLength, 0, 0, 0, rot), 0);
}

TEST(Rects, FindByWeightPrefersTheHeavierPiece) {
  TRects r;
  r.Add(500, 300, 1, 5, false, false);
  r.Add(100, 100, 1, 9, false, false);
  r.Add(200, 100, 1, 9, false, false);
  bool rot;
  EXPECT_EQ(r.FindByWeight(1000, 1000, frm_ByLength, 0, 0, 0, rot), 2);
}

// With priorities, a piece of a higher priority that fits beats every piece of a lower
// one; among pieces of one priority the size (or the weight) decides as without them.
TEST(Rects, APieceOfAHigherPriorityIsChosenFirst) {
  struct TCase {
    const char* Name;
    bool ByWeight, ByPriority;
    int32_t SizeX, SizeY;
    int32_t Index;
  };
  // Records: 500 x 500 priority 1 (weight 9), 150 x 150 priority 10 (weight 5),
  // 300 x 200 priority 10 (weight 5), 700 x 700 priority 100 (weight 1).
  const TCase cases[] = {
      {"by size, no priorities", false, false, 600, 600, 0},
      {"by size, the larger of the higher priority", false, true, 600, 600, 2},
      {"by size, the highest priority when it fits", false, true, 800, 800, 3},
      {"by size, a lower priority when no higher one fits", false, true, 180, 180, 1},
      {"by weight, no priorities", true, false, 600, 600, 0},
      {"by weight, the higher priority first", true, true, 600, 600, 2},
      {"nothing fits", false, true, 100, 100, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRects r;
    r.Add(500, 500, 1, 9, false, false, 1);
    r.Add(150, 150, 1, 5, false, false, 10);
    r.Add(300, 200, 1, 5, false, false, 10);
    r.Add(700, 700, 1, 1, false, false, 100);
    bool rotated = false;
    const int32_t found = c.ByWeight ? r.FindByWeight(c.SizeX, c.SizeY, frm_ByLength, 0, 0, 0, rotated, c.ByPriority)
                                     : r.FindBySize(c.SizeX, c.SizeY, frm_ByLength, 0, 0, 0, rotated, c.ByPriority);
    EXPECT_EQ(found, c.Index);
  }
}

TEST(Rects, PiecesOfDifferentPrioritiesStayApart) {
  TRects r;
  r.Add(300, 200, 1, 6, true, true, 10);
  r.Add(300, 200, 2, 6, true, true, 10);
  r.Add(300, 200, 1, 6, true, true, 1);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Items(0)->Count, 3);
  EXPECT_EQ(r.Items(1)->Priority, 1);
  EXPECT_TRUE(r.HasSeveralPriorities());
  // A list without priorities hashes as it always did; a priority changes the hash.
  TRects plain, ranked;
  plain.Add(300, 200, 1, 6, true, true);
  ranked.Add(300, 200, 1, 6, true, true, 10);
  EXPECT_FALSE(plain.HasSeveralPriorities());
  TEnRect old{1, 300, 200, 6, true, 0};
  EXPECT_EQ(plain.GetHash(), TRects::RecordHash(old));
  EXPECT_NE(ranked.GetHash(), plain.GetHash());
}

TEST(Rects, MeasuresAndChecksum) {
  TRects r;
  EXPECT_EQ(r.GetMinEdge(), 2147483647);
  EXPECT_EQ(r.FindMinRect(), -1);
  r.Add(100, 40, 2, 0, false, false);
  r.Add(30, 120, 1, 0, false, false);
  EXPECT_EQ(r.GetMinEdge(), 30);
  EXPECT_EQ(r.FindMinRect(), 1);
  EXPECT_EQ(r.FindMaxRect(), 1);
  EXPECT_EQ(r.FindMaxLength(), 0);
  EXPECT_EQ(r.FindMaxWidth(), 1);
  EXPECT_EQ(r.GetField(), 2 * 4000 + 3600);
  // A thousand pieces of 10 km x 10 km (1e16 hundredths of mm² each): past 64 bits.
  TRects large;
  large.Add(100000000, 100000000, 1000, 0, false, false);
  EXPECT_EQ(large.GetField(), TFieldSum{1000} * 10000000000000000);
  TRects copy = TRects::Copy(r);
  EXPECT_EQ(copy.GetCRC(0), r.GetCRC(0));
  copy.Items(0)->SearchFlag = kSearchRotated;
  EXPECT_NE(copy.GetCRC(0), r.GetCRC(0));
  r.SortByField();
  EXPECT_EQ(r.Items(0)->Length, 100);  // 4000 before 3600
}

TEST(RectsOnPos, BorderAndEdges) {
  struct TCase {
    const char* Name;
    std::vector<TRectOnPos> Rects;
    int32_t L, W;
    int64_t Border, Edges;
  };
  const TCase cases[] = {
      {"one piece filling the sheet", {{0, 0, 100, 50, 0}}, 100, 50, 0, 0},
      {"one piece in the corner", {{0, 0, 100, 50, 0}}, 200, 100, 150, 2},
      {"two side by side", {{0, 0, 50, 50, 0}, {50, 0, 50, 50, 0}}, 200, 200, 150, 2},
      {"two stacked, right sides in line", {{0, 0, 50, 50, 0}, {0, 50, 50, 50, 0}}, 200, 200, 150, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRectsOnPos l;
    for (const TRectOnPos& r : c.Rects) l.Add(r.X, r.Y, r.Length, r.Width, r.Weight);
    EXPECT_EQ(l.GetBorder(c.L, c.W), c.Border);
    int64_t border = 0;
    EXPECT_EQ(l.GetEdges(c.L, c.W, border), c.Edges);
    EXPECT_EQ(border, c.Border);
  }
}

TEST(RectsOnPos, MeasuresOfTheList) {
  TRectsOnPos l;
  EXPECT_EQ(l.CalcRecycledWasteQuality(10, 10, 20, 20, 100, 100), 1.0L);
  TBoundingBox e = l.GetBoundingBox();
  EXPECT_EQ(e.Left, 2147483647);
  EXPECT_EQ(e.Right, 0);
  l.Add(10, 20, 100, 5, 3);
  l.Add(200, 0, 50, 60, 4);
  EXPECT_EQ(l.GetField(), 500 + 3000);
  EXPECT_EQ(l.GetWeight(), 7);
  EXPECT_EQ(l.WastedField(10, 10), 500);
  EXPECT_EQ(l.RecycledField(10, 10), 3000);
  EXPECT_EQ(l.GetFieldInRect(0, 0, 200, 100), 500);
  EXPECT_EQ(l.Find(60, 50), 1);
  EXPECT_EQ(l.IndexOf(200, 0, 50, 60), 1);
  TBoundingBox b = l.GetBoundingBox();
  EXPECT_EQ(b.Left, 10);
  EXPECT_EQ(b.Top, 0);
  EXPECT_EQ(b.Right, 250);
  EXPECT_EQ(b.Bottom, 60);
  l.Offset(5, 5);
  EXPECT_EQ(l[0].X, 15);
  l.Sort1D();
  EXPECT_EQ(l[0].Length, 100);
  EXPECT_EQ(l[1].X, 100);
  EXPECT_THROW(l.Delete(2), vm::EAssertionFailed);
  TRectsOnPos c = TRectsOnPos::Copy(l);
  EXPECT_EQ(c.GetCRC(0), l.GetCRC(0));
}

TEST(RectsOnPos, SaveAndLoad) {
  TRectsOnPos l;
  l.Add(1, 2, 3, 4, 99);
  l.Add(10, 20, 30, 40, 5);
  l.Rest().Add(5, 5, 1, 0, false, false);
  vm::TVmMemoryStream m;
  vm::TVmBinaryStream s(m);
  EXPECT_TRUE(l.Save(s));
  EXPECT_EQ(m.Size(), 2 + 4 + 2 * 16);
  m.SetPosition(0);
  TRectsOnPos r;
  r.Add(7, 7, 7, 7, 7);
  EXPECT_TRUE(r.Load(s));
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r[1].X, 10);
  EXPECT_EQ(r[1].Width, 40);
  EXPECT_EQ(r[0].Weight, 0);  // weights are not kept
  EXPECT_EQ(r.Rest().Count(), 0);
}

TEST(RectsOnPos, LoadOlderForms) {
  struct TCase {
    uint16_t Version;
    int32_t X, Y, Length, Width;  // expected from the stored values 1, 2, 3, 4
  };
  const TCase cases[] = {{5, 20, 10, 40, 30}, {6, 2, 1, 4, 3}, {31, 2, 1, 4, 3}, {32, 1, 2, 3, 4}, {52, 1, 2, 3, 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    vm::TVmMemoryStream m;
    vm::TVmBinaryStream s(m);
    s.WriteWord(c.Version);
    s.WriteInteger(1);
    for (int32_t v : {1, 2, 3, 4}) s.WriteInteger(v);
    m.SetPosition(0);
    TRectsOnPos r;
    r.Load(s);
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r[0].X, c.X);
    EXPECT_EQ(r[0].Y, c.Y);
    EXPECT_EQ(r[0].Length, c.Length);
    EXPECT_EQ(r[0].Width, c.Width);
  }
}

TEST(RectsOnPos, LoadRejectsBadInput) {
  struct TCase {
    const char* Name;
    uint16_t Version;
    int32_t Count;
    int Records;
    const char* Message;
  };
  const TCase cases[] = {
      {"version 13", 13, 0, 0, "Wrong module version!"},
      {"version 53", 53, 0, 0, "Wrong module version!"},
      {"count beyond the data", 52, 1000000, 1, "Error reading file!"},
      {"negative count", 52, -1, 0, "Error reading file!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    vm::TVmMemoryStream m;
    vm::TVmBinaryStream s(m);
    s.WriteWord(c.Version);
    s.WriteInteger(c.Count);
    for (int i = 0; i < c.Records * 4; ++i) s.WriteInteger(1);
    m.SetPosition(0);
    TRectsOnPos r;
    try {
      r.Load(s);
      ADD_FAILURE() << "no error";
    } catch (const vm::Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // Version 5 values are scaled by ten: a value that would overflow is an error.
  vm::TVmMemoryStream m;
  vm::TVmBinaryStream s(m);
  s.WriteWord(5);
  s.WriteInteger(1);
  for (int32_t v : {1, 2, 300000000, 4}) s.WriteInteger(v);
  m.SetPosition(0);
  TRectsOnPos r;
  EXPECT_THROW(r.Load(s), vm::EVmBinaryStreamError);
}

TEST(Rects, KeptChecksumFollowsEveryChange) {
  // The memo key joins checksums of its parts; that must equal the checksum run
  // over the parts one after the other, and a kept checksum must follow changes.
  TRects r;
  r.Add(100, 40, 2, 5, true, false);
  r.Add(30, 120, 1, 6, false, false);
  const uint8_t head[3] = {1, 2, 3};
  const uLong h = crc32(0, head, 3);
  EXPECT_EQ(crc32_combine(h, r.GetCRC(0), r.CRCLength()), r.GetCRC(static_cast<uint32_t>(h)));
  auto fresh = [](const TRects& a) {
    TRects c;
    for (int32_t i = 0; i < a.Count(); ++i) {
      const TEnRect* e = a.Items(i);
      c.Add(e->Length, e->Width, e->Count, e->Weight, e->CanRotate, false);
      c.SetItem(i, *e);
    }
    c.ClearSearchFlags();
    return c.GetCRC(0);
  };
  const uint32_t before = r.GetCRC(0);
  r.Add(100, 40, 1, 5, true, true);  // merged: count 3
  EXPECT_NE(r.GetCRC(0), before);
  EXPECT_EQ(r.GetCRC(0), fresh(r));
  bool rot;
  r.FindBySize(1000, 1000, frm_ByLength, 0, 0, 0, rot);  // sets a flag
  EXPECT_NE(r.GetCRC(0), fresh(r));
  r.ClearSearchFlags();
  EXPECT_EQ(r.GetCRC(0), fresh(r));
  r.Items(1)->Count = 9;  // through a writable pointer
  EXPECT_EQ(r.GetCRC(0), fresh(r));
  TRects c = TRects::CopyWithoutOne(r, 0);
  EXPECT_EQ(c.GetCRC(0), fresh(c));
  TRectsOnPos l;
  l.Add(1, 2, 3, 4, 5);
  l.Add(6, 7, 8, 9, -10);
  EXPECT_EQ(TRectsOnPos::RecordCRC(TRectsOnPos::RecordCRC(0, l[0]), l[1]), l.GetCRC(0));
}

TEST(Rects, KeptSmallestSideFollowsChanges) {
  TRects r;
  r.Add(100, 40, 2, 0, false, false);
  EXPECT_EQ(r.GetMinEdge(), 40);
  r.Add(30, 120, 1, 0, false, false);
  EXPECT_EQ(r.GetMinEdge(), 30);
  r.DeleteAll(1);
  EXPECT_EQ(r.GetMinEdge(), 40);
  r.Items(0)->Width = 10;
  EXPECT_EQ(r.GetMinEdge(), 10);
  TRects c = TRects::CopyWithoutOne(r, 0);
  EXPECT_EQ(c.GetMinEdge(), 10);
  c.Clear();
  EXPECT_EQ(c.GetMinEdge(), 2147483647);
}

// The copies without one piece update the hash and the smallest side from their
// source's values; they must always agree with a list built afresh.
TEST(Rects, CopiesKeepHashAndSmallestSideOfTheirRecords) {
  TRects src;
  src.Add(500, 300, 3, 150000, true, false);
  src.Add(400, 40, 1, 16000, false, false);  // the smallest side, once
  src.Add(250, 200, 2, 50000, true, false);
  src.Add(90, 60, 1, 5400, false, false);
  auto fresh = [](const TRects& a) {
    TRects c;
    for (int32_t i = 0; i < a.Count(); ++i) {
      const TEnRect* e = std::as_const(a).GetItem(i);
      c.Add(e->Length, e->Width, e->Count, e->Weight, e->CanRotate, false);
    }
    return c;
  };
  for (bool bigToSmall : {false, true}) {
    for (int32_t idx = 0; idx < src.Count(); ++idx) {
      src.GetMinEdge();  // the source's kept values are what the copy starts from
      src.GetHash();
      TRects c;
      if (bigToSmall)
        c.AssignWithoutOneNotLargerThanIt(src, idx);
      else
        c.AssignWithoutOne(src, idx);
      const TRects f = fresh(c);
      EXPECT_EQ(c.GetHash(), f.GetHash()) << idx << " " << bigToSmall;
      EXPECT_EQ(c.GetMinEdge(), f.GetMinEdge()) << idx << " " << bigToSmall;
      EXPECT_NE(c.GetHash(), src.GetHash()) << idx << " " << bigToSmall;
      // A copy of a copy, down to nothing.
      TRects d = c;
      while (d.Count() > 0) {
        TRects e;
        e.AssignWithoutOne(d, d.Count() - 1);
        EXPECT_EQ(e.GetHash(), fresh(e).GetHash());
        EXPECT_EQ(e.GetMinEdge(), fresh(e).GetMinEdge());
        d = e;
      }
      EXPECT_EQ(d.GetHash(), 0u);
      EXPECT_EQ(d.GetMinEdge(), 2147483647);
    }
  }
  // Every field of a record counts; the search flags do not.
  const TEnRect base{2, 100, 50, 7, true, 0};
  const TEnRect changed[] = {{3, 100, 50, 7, true, 0},  {2, 101, 50, 7, true, 0}, {2, 100, 51, 7, true, 0},
                             {2, 100, 50, 8, true, 0},  {2, 100, 50, 7, false, 0}, {2, 50, 100, 7, true, 0}};
  for (const TEnRect& c : changed) EXPECT_NE(TRects::RecordHash(c), TRects::RecordHash(base));
  TEnRect flagged = base;
  flagged.SearchFlag = kSearchRotated;
  EXPECT_EQ(TRects::RecordHash(flagged), TRects::RecordHash(base));
}
