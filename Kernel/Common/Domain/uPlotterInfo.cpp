/*
 * Copies plotter parameters between objects that implement IPlotterInfo and moves them to and from
 * a binary record. The record is embedded in another one, such as the page record, whose version
 * number decides which fields LoadFromStream expects. SaveToStream writes the newest layout only.
 * Loading stores each value as soon as it is read, so a caller that must survive a damaged record
 * loads into a copy, as TPageData::Load does.
 */
#include "uPlotterInfo.h"

#include "uVmBinaryStream.h"

namespace qv {

std::shared_ptr<TPlotterInfo> TPlotterInfo::Create() { return std::make_shared<TPlotterInfo>(); }

std::shared_ptr<TPlotterInfo> TPlotterInfo::Copy(const IPlotterInfo& aOther) {
  auto p = Create();
  p->Assign(aOther);
  return p;
}

// Reads through the getters, so the source may be any implementation of the interface. A new
// parameter has to be added here as well as to the two stream methods.
void TPlotterInfo::Assign(const IPlotterInfo& aOther) {
  thePlotterType = aOther.GetPlotterType();
  theMaterialKinds = aOther.GetMaterialKinds();
  theAxisX = aOther.GetAxisX();
  theAxisY = aOther.GetAxisY();
  theSizeX = aOther.GetSizeX();
  theSizeY = aOther.GetSizeY();
  theCanCrossCuts = aOther.GetCanCrossCuts();
  theFullCutsOnly = aOther.GetFullCutsOnly();
  theStripCuts = aOther.GetStripCuts();
  theCutsDepthOn = aOther.GetCutsDepthOn();
  theCutsDepth = aOther.GetCutsDepth();
  theCutsDepthIncMargins = aOther.GetCutsDepthIncMargins();
  theTwoDimensionMoves = aOther.GetTwoDimensionMoves();
  thePrefferedDirection = aOther.GetPrefferedDirection();
  theMarginWest = aOther.GetMarginWest();
  theMarginNorth = aOther.GetMarginNorth();
  theMarginEast = aOther.GetMarginEast();
  theMarginSouth = aOther.GetMarginSouth();
  theBridgeMoveDirection = aOther.GetBridgeMoveDirection();
  theBridgeSize = aOther.GetBridgeSize();
  theHeadSize = aOther.GetHeadSize();
  theHeadKnifeSpace = aOther.GetHeadKnifeSpace();
  theDefaultRotation = aOther.GetDefaultRotation();
  theDefaultMirror = aOther.GetDefaultMirror();
}

namespace {

// A value outside its enumeration or set makes the record unreadable.
[[noreturn]] void BadRecord() { throw vm::EVmBinaryStreamError("Error reading file!"); }

// The range is tested before the cast, so no undefined enumerator reaches the object. aMax is the
// last valid enumerator, and the test suits enumerations that run from 0 to aMax without gaps.
template <class E>
E ReadEnum32(vm::TVmBinaryStream& aStream, int32_t aMax) {
  const int32_t v = aStream.ReadInteger();
  if (v < 0 || v > aMax) BadRecord();
  return static_cast<E>(v);
}

}  // namespace

// Order and width of the writes are the format. Seventeen values take four bytes and seven take
// one, the latter being the material kinds, the strip cutting and the five booleans: 68 + 7 = 75
// bytes.
void TPlotterInfo::SaveToStream(vm::TVmBinaryStream& aStream, const IPlotterInfo& aPlotterInfo) {
  const IPlotterInfo& p = aPlotterInfo;
  aStream.WriteInteger(p.GetPlotterType());
  aStream.WriteByte(p.GetMaterialKinds().Bits());
  aStream.WriteInteger(p.GetAxisX());
  aStream.WriteInteger(p.GetAxisY());
  aStream.WriteCardinal(p.GetSizeX());
  aStream.WriteCardinal(p.GetSizeY());
  aStream.WriteBoolean(p.GetCanCrossCuts());
  aStream.WriteBoolean(p.GetFullCutsOnly());
  aStream.WriteByte(p.GetStripCuts());
  aStream.WriteBoolean(p.GetCutsDepthOn());
  aStream.WriteCardinal(p.GetCutsDepth());
  aStream.WriteBoolean(p.GetCutsDepthIncMargins());
  aStream.WriteBoolean(p.GetTwoDimensionMoves());
  aStream.WriteInteger(p.GetPrefferedDirection());
  aStream.WriteCardinal(p.GetMarginWest());
  aStream.WriteCardinal(p.GetMarginNorth());
  aStream.WriteCardinal(p.GetMarginEast());
  aStream.WriteCardinal(p.GetMarginSouth());
  aStream.WriteInteger(p.GetBridgeMoveDirection());
  aStream.WriteCardinal(p.GetBridgeSize());
  aStream.WriteCardinal(p.GetHeadSize());
  aStream.WriteCardinal(p.GetHeadKnifeSpace());
  aStream.WriteInteger(p.GetDefaultRotation());
  aStream.WriteInteger(p.GetDefaultMirror().Bits());
}

void TPlotterInfo::LoadFromStream(int aFileVersion, vm::TVmBinaryStream& aStream, IPlotterInfo& aPlotterInfo) {
  IPlotterInfo& p = aPlotterInfo;
  const int v = aFileVersion;
  p.SetPlotterType(ReadEnum32<TPlotterType>(aStream, ptCNC));
  // Earlier versions have no byte here, and the target keeps its material kinds. Three bits are
  // defined; a value of 8 or more raises.
  if (v >= 42) {
    const uint8_t kinds = aStream.ReadByte();
    if (kinds & ~0x07u) BadRecord();
    p.SetMaterialKinds(TMaterialKinds::FromBits(kinds));
  }
  p.SetAxisX(ReadEnum32<TAxisDirection>(aStream, adSouth));
  p.SetAxisY(ReadEnum32<TAxisDirection>(aStream, adSouth));
  p.SetSizeX(aStream.ReadCardinal());
  p.SetSizeY(aStream.ReadCardinal());
  p.SetCanCrossCuts(aStream.ReadBoolean());
  // Before version 24 this whole group is absent. From 24 to 44 the strip cutting is a boolean,
  // and from 45 on it is a byte holding the enumeration value. Both forms are followed by the
  // three depth values.
  if (v >= 24) {
    p.SetFullCutsOnly(aStream.ReadBoolean());
    if (v >= 45) {
      const uint8_t strip = aStream.ReadByte();
      if (strip > scByWidth) BadRecord();
      p.SetStripCuts(static_cast<TStripCutting>(strip));
    } else {
      // Older records kept only the direction of strip cutting.
      p.SetStripCuts(aStream.ReadBoolean() ? scByLength : scByWidth);
    }
    p.SetCutsDepthOn(aStream.ReadBoolean());
    p.SetCutsDepth(aStream.ReadCardinal());
    p.SetCutsDepthIncMargins(aStream.ReadBoolean());
  }
  p.SetTwoDimensionMoves(aStream.ReadBoolean());
  // Versions 45 to 47 were written without this field. Reading it there would consume the bytes of
  // the west margin and shift everything after it.
  if (v < 45 || v > 47) p.SetPrefferedDirection(ReadEnum32<TMoveDirection>(aStream, mdAny));
  p.SetMarginWest(aStream.ReadCardinal());
  p.SetMarginNorth(aStream.ReadCardinal());
  p.SetMarginEast(aStream.ReadCardinal());
  p.SetMarginSouth(aStream.ReadCardinal());
  p.SetBridgeMoveDirection(ReadEnum32<TMoveDirection>(aStream, mdAny));
  p.SetBridgeSize(aStream.ReadCardinal());
  p.SetHeadSize(aStream.ReadCardinal());
  p.SetHeadKnifeSpace(aStream.ReadCardinal());
  if (v >= 7) {
    p.SetDefaultRotation(aStream.ReadInteger());
    const int32_t mirror = aStream.ReadInteger();
    // Only the two mirror flags exist, so the valid sets are 0 to 3.
    if (mirror < 0 || mirror > 3) BadRecord();
    p.SetDefaultMirror(TMirrorModes::FromBits(static_cast<uint8_t>(mirror)));
  } else {
    // Versions 5 and 6 carry no defaults. Unlike the other absent values, these two are reset
    // instead of keeping what the target holds.
    p.SetDefaultRotation(0);
    p.SetDefaultMirror({});
  }
}

}  // namespace qv
