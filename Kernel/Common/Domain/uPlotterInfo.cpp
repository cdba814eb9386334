#include "uPlotterInfo.h"

namespace qv {

std::shared_ptr<TPlotterInfo> TPlotterInfo::Create() { return std::make_shared<TPlotterInfo>(); }

std::shared_ptr<TPlotterInfo> TPlotterInfo::Copy(const IPlotterInfo& aOther) {
  auto p = Create();
  p->Assign(aOther);
  return p;
}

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

}  // namespace qv
