// The plotter parameters as a value object, and their binary record.
#pragma once

#include <memory>

#include "uIPlotterInfo.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

class TPlotterInfo final : public IPlotterInfo {
 public:
  // A plotter with the defaults.
  static std::shared_ptr<TPlotterInfo> Create();
  // A new plotter with the other's 24 values.
  static std::shared_ptr<TPlotterInfo> Copy(const IPlotterInfo& aOther);

  // Writes the 75-byte plotter record of aPlotterInfo; the record has no
  // version word of its own.
  static void SaveToStream(vm::TVmBinaryStream& aStream, const IPlotterInfo& aPlotterInfo);
  // Reads a plotter record written with the enclosing record's version
  // aFileVersion; values the version does not carry keep their current value.
  // An enumeration or set value out of range raises "Wrong plotter record!".
  static void LoadFromStream(int aFileVersion, vm::TVmBinaryStream& aStream, IPlotterInfo& aPlotterInfo);

#define QV_PLOTTER_PROPERTY(aType, aName) \
  aType Get##aName() const override { return the##aName; } \
  void Set##aName(aType aValue) override { the##aName = aValue; }
  QV_PLOTTER_PROPERTY(TPlotterType, PlotterType)
  QV_PLOTTER_PROPERTY(TMaterialKinds, MaterialKinds)
  QV_PLOTTER_PROPERTY(TAxisDirection, AxisX)
  QV_PLOTTER_PROPERTY(TAxisDirection, AxisY)
  QV_PLOTTER_PROPERTY(uint32_t, SizeX)
  QV_PLOTTER_PROPERTY(uint32_t, SizeY)
  QV_PLOTTER_PROPERTY(bool, CanCrossCuts)
  QV_PLOTTER_PROPERTY(bool, FullCutsOnly)
  QV_PLOTTER_PROPERTY(TStripCutting, StripCuts)
  QV_PLOTTER_PROPERTY(bool, CutsDepthOn)
  QV_PLOTTER_PROPERTY(uint32_t, CutsDepth)
  QV_PLOTTER_PROPERTY(bool, CutsDepthIncMargins)
  QV_PLOTTER_PROPERTY(bool, TwoDimensionMoves)
  QV_PLOTTER_PROPERTY(TMoveDirection, PrefferedDirection)
  QV_PLOTTER_PROPERTY(uint32_t, MarginWest)
  QV_PLOTTER_PROPERTY(uint32_t, MarginNorth)
  QV_PLOTTER_PROPERTY(uint32_t, MarginEast)
  QV_PLOTTER_PROPERTY(uint32_t, MarginSouth)
  QV_PLOTTER_PROPERTY(TMoveDirection, BridgeMoveDirection)
  QV_PLOTTER_PROPERTY(uint32_t, BridgeSize)
  QV_PLOTTER_PROPERTY(uint32_t, HeadSize)
  QV_PLOTTER_PROPERTY(uint32_t, HeadKnifeSpace)
  QV_PLOTTER_PROPERTY(int32_t, DefaultRotation)
  QV_PLOTTER_PROPERTY(TMirrorModes, DefaultMirror)
#undef QV_PLOTTER_PROPERTY

  void Assign(const IPlotterInfo& aOther) override;

 private:
  TPlotterType thePlotterType = ptUnknown;
  TMaterialKinds theMaterialKinds{mk1D, mk2D};
  TAxisDirection theAxisX = adEast;
  TAxisDirection theAxisY = adSouth;
  uint32_t theSizeX = 133;
  uint32_t theSizeY = 100;
  bool theCanCrossCuts = false;
  bool theFullCutsOnly = true;
  TStripCutting theStripCuts = scNone;
  bool theCutsDepthOn = false;
  uint32_t theCutsDepth = 0;
  bool theCutsDepthIncMargins = false;
  bool theTwoDimensionMoves = true;
  TMoveDirection thePrefferedDirection = mdAny;
  uint32_t theMarginWest = 5;
  uint32_t theMarginNorth = 5;
  uint32_t theMarginEast = 5;
  uint32_t theMarginSouth = 5;
  TMoveDirection theBridgeMoveDirection = mdAlongX;
  uint32_t theBridgeSize = 10;
  uint32_t theHeadSize = 10;
  uint32_t theHeadKnifeSpace = 5;
  int32_t theDefaultRotation = 0;
  TMirrorModes theDefaultMirror;
};

}  // namespace qv
