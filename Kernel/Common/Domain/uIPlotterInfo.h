// The parameters of an output device that draws or cuts a laid-out sheet (a
// plotter or cutting table): its axes, working size, cut rules, margins and the
// rotation and mirroring it applies to every page. A plain value object: no id,
// no change event; setters store the value and notify nobody.
#pragma once

#include <cstdint>
#include <memory>

#include "uQvTypes.h"

namespace qv {

enum TPlotterType : uint8_t { ptUnknown = 0, ptCNC = 1 };
// The direction in which a device axis grows.
enum TAxisDirection : uint8_t { adWest = 0, adNorth = 1, adEast = 2, adSouth = 3 };
enum TMoveDirection : uint8_t { mdAlongX = 0, mdAlongY = 1, mdAny = 2 };

class IPlotterInfo {
 public:
  virtual ~IPlotterInfo() = default;

  virtual TPlotterType GetPlotterType() const = 0;
  virtual void SetPlotterType(TPlotterType aValue) = 0;
  virtual TMaterialKinds GetMaterialKinds() const = 0;
  virtual void SetMaterialKinds(TMaterialKinds aValue) = 0;
  virtual TAxisDirection GetAxisX() const = 0;
  virtual void SetAxisX(TAxisDirection aValue) = 0;
  virtual TAxisDirection GetAxisY() const = 0;
  virtual void SetAxisY(TAxisDirection aValue) = 0;
  virtual uint32_t GetSizeX() const = 0;
  virtual void SetSizeX(uint32_t aValue) = 0;
  virtual uint32_t GetSizeY() const = 0;
  virtual void SetSizeY(uint32_t aValue) = 0;
  // Touching collinear cuts are joined only when the device can cross cuts.
  virtual bool GetCanCrossCuts() const = 0;
  virtual void SetCanCrossCuts(bool aValue) = 0;
  virtual bool GetFullCutsOnly() const = 0;
  virtual void SetFullCutsOnly(bool aValue) = 0;
  virtual TStripCutting GetStripCuts() const = 0;
  virtual void SetStripCuts(TStripCutting aValue) = 0;
  virtual bool GetCutsDepthOn() const = 0;
  virtual void SetCutsDepthOn(bool aValue) = 0;
  virtual uint32_t GetCutsDepth() const = 0;
  virtual void SetCutsDepth(uint32_t aValue) = 0;
  virtual bool GetCutsDepthIncMargins() const = 0;
  virtual void SetCutsDepthIncMargins(bool aValue) = 0;
  // Cuts may be run in either direction.
  virtual bool GetTwoDimensionMoves() const = 0;
  virtual void SetTwoDimensionMoves(bool aValue) = 0;
  virtual TMoveDirection GetPrefferedDirection() const = 0;
  virtual void SetPrefferedDirection(TMoveDirection aValue) = 0;
  virtual uint32_t GetMarginWest() const = 0;
  virtual void SetMarginWest(uint32_t aValue) = 0;
  virtual uint32_t GetMarginNorth() const = 0;
  virtual void SetMarginNorth(uint32_t aValue) = 0;
  virtual uint32_t GetMarginEast() const = 0;
  virtual void SetMarginEast(uint32_t aValue) = 0;
  virtual uint32_t GetMarginSouth() const = 0;
  virtual void SetMarginSouth(uint32_t aValue) = 0;
  virtual TMoveDirection GetBridgeMoveDirection() const = 0;
  virtual void SetBridgeMoveDirection(TMoveDirection aValue) = 0;
  virtual uint32_t GetBridgeSize() const = 0;
  virtual void SetBridgeSize(uint32_t aValue) = 0;
  virtual uint32_t GetHeadSize() const = 0;
  virtual void SetHeadSize(uint32_t aValue) = 0;
  virtual uint32_t GetHeadKnifeSpace() const = 0;
  virtual void SetHeadKnifeSpace(uint32_t aValue) = 0;
  // Degrees the device adds to every page's rotation.
  virtual int32_t GetDefaultRotation() const = 0;
  virtual void SetDefaultRotation(int32_t aValue) = 0;
  virtual TMirrorModes GetDefaultMirror() const = 0;
  virtual void SetDefaultMirror(TMirrorModes aValue) = 0;

  // Copies the other's 24 values.
  virtual void Assign(const IPlotterInfo& aOther) = 0;
};

using IPlotterInfoPtr = std::shared_ptr<IPlotterInfo>;

}  // namespace qv
