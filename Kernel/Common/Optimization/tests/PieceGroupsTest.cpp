// Blocks of equal pieces: classes, the two packers, expanding a placed block, and
// when grouping is worth it.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "uQvPieceGroups.h"
#include "uSlantShape.h"

namespace qv {
namespace {

using test::TTaskFixture;

// Checks how equal pieces are sorted into classes, packed into blocks that stand in for them, and
// expanded again once a layout is placed. The fixture holds one stock sheet, the piece list and
// the groups. A test fills the list first and then calls Prepare, which builds the classes that
// Reduce, Group and NeedGrouping work from. Reduce and Group change the same piece list, so loose
// pieces and blocks have to be counted together afterwards. Ungroup goes the other way and
// replaces the placed blocks on a used sheet with their pieces.
struct TGroupFixture : TTaskFixture {
  ISheetPtr Sheet;
  TQvAlgorithmPieces Pieces;
  TQvPieceGroups Groups;

  TGroupFixture(uint32_t aLength, uint32_t aWidth, uint32_t aKerf = 0) : TTaskFixture(mk2D, aKerf) {
    Sheet = AddSheet(aLength, aWidth, 1);
  }
  // Adds aCount pieces that share one format. The weight is that of a single piece, and the
  // returned format lets a test find its pieces again with LooseCount or give them a shape before
  // Prepare.
  IFormatPtr Add(uint32_t aLength, uint32_t aWidth, int aCount, int64_t aWeight = 1,
                 TAllowedTransformations aTransformations = TAllowedTransformations{CanRotate}) {
    IFormatPtr f = AddPiece(aLength, aWidth, aCount);
    for (int i = 0; i < aCount; ++i)
      Pieces.Add(std::make_shared<TQvAlgorithmPiece>(f, false, 0, aTransformations, 900, aWeight));
    return f;
  }
  // Counts the pieces still in the list under their own format. Pieces packed into a block no
  // longer count, because the block's piece carries the block's format.
  int32_t LooseCount(const IFormatPtr& aFormat) const {
    int32_t n = 0;
    for (int32_t i = 0; i < Pieces.Count(); ++i) n += Pieces[i].Format() == aFormat;
    return n;
  }
};

TEST(PieceGroupsTest, KeyNamesSizeTurnAndRights) {
  TGroupFixture fx(1000, 1000);
  const IFormatPtr f = fx.AddPiece(300, 200, 1);
  const TQvAlgorithmPiece piece(f, true, 900, TAllowedTransformations{CanMirror, CanRotate}, 900, 5);
  // The values are length, width, mirrored, rotation, rights and rotation step. Both rights
  // together give 3, while CanRotate alone gives 2 in the priority test below. The weight of 5 is
  // not part of the key.
  EXPECT_EQ(TQvPieceGroups::GetPieceKey(piece), "300:200:1:900:3:900");
}

TEST(PieceGroupsTest, PrepareSortsPlainPiecesIntoClassesAndSkipsShapes) {
  TGroupFixture fx(1000, 1000);
  fx.Add(100, 50, 3);
  fx.Add(100, 50, 2, 1, TAllowedTransformations{});  // other rights: another class
  const IFormatPtr shaped = fx.Add(100, 50, 2);
  // The shape goes on the shared format, so it reaches both pieces already in the list; it has to
  // be set before Prepare looks at them.
  shaped->SetShape(TSlantShape::Create(0, 0));
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  ASSERT_EQ(fx.Groups.SamePieceCount(), 2);
  EXPECT_EQ(fx.Groups.SamePiece(0).Count(), 3);
  EXPECT_EQ(fx.Groups.SamePiece(1).Count(), 2);
  // Only the 3 + 2 plain pieces of 100 x 50 count towards the area, which gives 25000; the two
  // shaped ones add nothing.
  EXPECT_EQ(fx.Groups.Field(), 5 * 5000);
}

// Pieces that carry priorities (the stock runs short) are packed only with pieces of
// their own priority, and their block carries it; without priorities the key is as it
// always was.
TEST(PieceGroupsTest, PiecesOfDifferentPrioritiesAreNotPackedTogether) {
  TGroupFixture fx(10000, 10000, 4);
  const IFormatPtr f = fx.Add(100, 100, 150, 2);
  // The split gives 120 pieces of priority 10 and 30 of priority 1. Only the first class reaches
  // the 100 pieces that Reduce asks for, so every block found below must carry priority 10.
  for (int32_t i = 0; i < fx.Pieces.Count(); ++i) fx.Pieces[i].SetPriority(i < 120 ? 10 : 1);
  EXPECT_EQ(TQvPieceGroups::GetPieceKey(fx.Pieces[0]), "100:100:0:0:2:900:10");
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  ASSERT_EQ(fx.Groups.SamePieceCount(), 2);
  EXPECT_EQ(fx.Groups.SamePiece(0).Count(), 120);
  EXPECT_EQ(fx.Groups.SamePiece(1).Count(), 30);
  fx.Groups.Reduce(*fx.Sheet);
  ASSERT_GT(fx.Groups.Count(), 0);
  for (int32_t i = 0; i < fx.Pieces.Count(); ++i) {
    // A format other than f marks a piece that stands for a block, since all pieces added here
    // share f.
    if (fx.Pieces[i].Format() != f) {
      EXPECT_EQ(fx.Pieces[i].Priority(), 10);  // a block of the 120
    }
  }
}

TEST(PieceGroupsTest, ReduceLeavesAtMostAHundredLooseAndKeepsTwentyPerBlock) {
  TGroupFixture fx(10000, 10000, 4);
  const IFormatPtr f = fx.Add(100, 100, 150, 2);
  fx.Add(3000, 2000, 1);
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  fx.Groups.Reduce(*fx.Sheet);
  ASSERT_GT(fx.Groups.Count(), 0);
  int32_t grouped = 0;
  for (int32_t i = 0; i < fx.Groups.Count(); ++i) {
    const TQvPieceGroup& g = fx.Groups[i];
    grouped += g.Count();
    EXPECT_GE(g.Count(), 2);
    // At least 20 of the 150 must stay outside any one block.
    EXPECT_LE(g.Count(), 150 - 20);
    EXPECT_EQ(g.Weight(), 2 * g.Count());
    // The block's piece is as large as the block, kerfs between pieces included.
    EXPECT_EQ(g.GroupFormat()->GetCuttingLength(), g.Length());
    EXPECT_EQ(g.GroupFormat()->GetCuttingWidth(), g.Width());
  }
  EXPECT_LE(150 - grouped, 100);
  EXPECT_EQ(fx.LooseCount(f), 150 - grouped);
  // The first block took the place of the first of its pieces.
  EXPECT_EQ(fx.Pieces[0].Format(), fx.Groups[0].GroupFormat());
  // The list shrinks by the grouped pieces and grows by one per block; the final 1 is the 3000 x
  // 2000 piece. With 60 pieces in 2 blocks it would hold 90 + 2 + 1 = 93.
  EXPECT_EQ(fx.Pieces.Count(), 150 - grouped + fx.Groups.Count() + 1);
}

TEST(PieceGroupsTest, FewOrLargePiecesAreNotReduced) {
  TGroupFixture fx(10000, 10000);
  fx.Add(100, 100, 99);      // fewer than 100
  // A thousandth of the stock is 100,000 and one of these covers 25,000,000, so size alone rules
  // them out. The 100 x 100 pieces above are small enough and fail only by their count.
  fx.Add(5000, 5000, 200);   // larger than a thousandth of the stock
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  fx.Groups.Reduce(*fx.Sheet);
  EXPECT_EQ(fx.Groups.Count(), 0);
  EXPECT_EQ(fx.Pieces.Count(), 299);
}

TEST(PieceGroupsTest, GroupBuildsBlocksOfAShareOfTheUsableArea) {
  TGroupFixture fx(2000, 1000, 4);
  const IFormatPtr f = fx.Add(200, 100, 40);
  const IFormatPtr single = fx.Add(150, 150, 1);  // a class of one is never chosen
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  fx.Groups.Group(*fx.Sheet, 0.4L, 0.15L);
  ASSERT_GT(fx.Groups.Count(), 0);
  for (int32_t i = 0; i < fx.Groups.Count(); ++i) {
    const TQvPieceGroup& g = fx.Groups[i];
    EXPECT_GT(g.Count(), 1);
    EXPECT_EQ(g[0].Format(), f);
    EXPECT_LE(g.Length(), 2000);
    EXPECT_LE(g.Width(), 1000);
    // Pieces lie on a grid with the kerf between them.
    for (int32_t j = 0; j < g.Count(); ++j) {
      // Positions are relative to the block's corner. With a kerf of 4 the columns start at 0,
      // 204, 408 and the rows at 0, 104, 208.
      EXPECT_EQ(g[j].PosX() % (200 + 4), 0);
      EXPECT_EQ(g[j].PosY() % (100 + 4), 0);
    }
  }
  EXPECT_EQ(fx.LooseCount(single), 1);
}

TEST(PieceGroupsTest, UngroupExpandsPlacedBlocksAtTheirPlaces) {
  TGroupFixture fx(10000, 10000, 4);
  const IFormatPtr f = fx.Add(100, 50, 150);
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  fx.Groups.Reduce(*fx.Sheet);
  // The test needs two blocks, one to place flat and one to place turned.
  ASSERT_GE(fx.Groups.Count(), 2);
  const TQvPieceGroup& flat = fx.Groups[0];
  const TQvPieceGroup& turned = fx.Groups[1];

  TUsedSheet used(0);
  used.SetSheet(fx.Sheet);
  used.UsedFormats().Add(f, 9000, 9000, false, false);  // a loose piece stays
  used.UsedFormats().Add(flat.GroupFormat(), 100, 200, false, false);
  used.UsedFormats().Add(turned.GroupFormat(), 5000, 300, true, false);
  fx.Groups.Ungroup(used);

  const TUsedFormats& placed = used.UsedFormats();
  // Stops here on a wrong count, because the loops below index into the list. Each block's pieces
  // take its position in the order: the loose piece, then the flat block, then the turned one.
  ASSERT_EQ(placed.Count(), 1 + flat.Count() + turned.Count());
  EXPECT_EQ(placed.GetItem(0)->thePosX, 9000);
  for (int32_t j = 0; j < flat.Count(); ++j) {
    const TUsedFormat& p = *placed.GetItem(1 + j);
    EXPECT_EQ(p.theFormat, f);
    // A flat block only shifts its pieces: one at (104, 54) inside it lands at (204, 254).
    EXPECT_EQ(p.thePosX, 100 + flat[j].PosX());
    EXPECT_EQ(p.thePosY, 200 + flat[j].PosY());
    EXPECT_FALSE(p.theRotated);
  }
  for (int32_t j = 0; j < turned.Count(); ++j) {
    const TUsedFormat& p = *placed.GetItem(1 + flat.Count() + j);
    // Turning the block swaps the axes, so a piece at (104, 0) inside it lands at (5000, 404) and
    // is itself marked as rotated.
    EXPECT_EQ(p.thePosX, 5000 + turned[j].PosY());
    EXPECT_EQ(p.thePosY, 300 + turned[j].PosX());
    EXPECT_TRUE(p.theRotated);
  }

  // A layout without blocks is left alone.
  TUsedSheet plain(1);
  plain.SetSheet(fx.Sheet);
  plain.UsedFormats().Add(f, 0, 0, false, false);
  fx.Groups.Ungroup(plain);
  EXPECT_EQ(plain.UsedFormats().Count(), 1);
}

TEST(PieceGroupsTest, NeedGroupingForMuchAreaOrManyTinyPieces) {
  struct TCase {
    uint32_t L, W;
    int Count;
    bool Expected;
    uint32_t Stock = 1000;  // square
  };
  // The default stock covers 1,000,000, so tiny means below 10,000: 90 x 90 gives 8,100 and
  // passes, 100 x 100 is exactly at the limit and does not. The three 400 x 400 pieces cover 0.48
  // of the stock, too little for the area rule. The last case sums to 10^19, above the signed
  // 64-bit maximum of about 9.22 x 10^18.
  const std::vector<TCase> cases = {
      {1000, 1000, 2, true},    // twice the stock area
      {90, 90, 21, true},       // tiny and more than 20
      {100, 100, 21, false},    // a hundredth of the stock is not tiny
      {90, 90, 20, false},
      {400, 400, 3, false},
      // 1,000 times a sheet of 10 km x 10 km: past 64 bits
      {100000000, 100000000, 1000, true, 100000000},
  };
  for (const TCase& c : cases) {
    TGroupFixture fx(c.Stock, c.Stock);
    fx.Add(c.L, c.W, c.Count);
    fx.Groups.Prepare(fx.Material, &fx.Pieces);
    EXPECT_EQ(fx.Groups.NeedGrouping(*fx.Sheet), c.Expected) << c.L << " x" << c.Count;
  }
}

TEST(PieceGroupsTest, PiecesWithoutExtentNeverHangThePackers) {
  TGroupFixture fx(10000, 10000);
  // With the fixture's default kerf of 0 the grid pitch is 0 as well, so a packer that advances or
  // divides by it would never finish or would fail. Two hundred of each keeps the minimum count of
  // 100 from skipping them.
  fx.Add(0, 0, 200);
  fx.Add(0, 100, 200);
  fx.Groups.Prepare(fx.Material, &fx.Pieces);
  fx.Groups.Group(*fx.Sheet, 0.4L, 0.15L);
  fx.Groups.Reduce(*fx.Sheet);
  EXPECT_EQ(fx.Groups.Count(), 0);
}

// Pieces share a class exactly when the six values of their key agree.
TEST(PieceGroupsTest, EachKeyValueSeparatesClasses) {
  struct TCase {
    const char* Name;
    uint32_t Length, Width;
    bool Mirrored;
    uint16_t Rotation;
    TAllowedTransformations Rights;
    uint16_t Step;
    int32_t Classes;
  };
  const TAllowedTransformations rotate{CanRotate};
  const TCase cases[] = {
      {"all equal", 300, 200, false, 0, rotate, 900, 1},
      {"length", 301, 200, false, 0, rotate, 900, 2},
      {"width", 300, 201, false, 0, rotate, 900, 2},
      {"mirrored", 300, 200, true, 0, rotate, 900, 2},
      {"rotation", 300, 200, false, 900, rotate, 900, 2},
      {"rights", 300, 200, false, 0, TAllowedTransformations{CanRotate, CanMirror}, 900, 2},
      {"step", 300, 200, false, 0, rotate, 1800, 2},
      {"sizes swapped", 200, 300, false, 0, rotate, 900, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGroupFixture fx(1000, 1000);
    const IFormatPtr a = fx.AddPiece(300, 200, 1);
    // The second piece gets its own format even when all values match, so the first case shows
    // that classes follow the values and not the format object.
    const IFormatPtr b = fx.AddPiece(c.Length, c.Width, 1);
    fx.Pieces.Add(std::make_shared<TQvAlgorithmPiece>(a, false, 0, rotate, 900, 1));
    // Built directly because the fixture's Add fixes the mirroring, rotation and step that the
    // cases vary.
    fx.Pieces.Add(std::make_shared<TQvAlgorithmPiece>(b, c.Mirrored, c.Rotation, c.Rights, c.Step, 1));
    fx.Groups.Prepare(fx.Material, &fx.Pieces);
    EXPECT_EQ(fx.Groups.SamePieceCount(), c.Classes);
    // Ties the classes to the key text: one class exactly when both keys are the same string.
    // Swapped sizes stay apart even though turning is allowed.
    EXPECT_EQ(fx.Groups.SamePieceCount() == 1,
              TQvPieceGroups::GetPieceKey(fx.Pieces[0]) == TQvPieceGroups::GetPieceKey(fx.Pieces[1]));
  }
}

}  // namespace
}  // namespace qv
