// Edge band (a "veneer" in the input file) and the band store, as interfaces.
//
// A piece's banding names one band per side; the task statistics count band
// lengths per band. The band store has no update lock and no OnChange of its own:
// a change of a band's values never reaches the store. Titles are unique per width
// and thickness: a title used only by bands of another width or thickness is free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uIBandChangeEvent.h"
#include "uIEntity.h"
#include "uIEntityStore.h"

namespace qv {

class IMaterial;

class IBand;
using IBandPtr = std::shared_ptr<IBand>;

class IBand : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  // Lengths in tenths of a millimetre.
  virtual uint32_t GetWidth() const = 0;
  virtual void SetWidth(uint32_t aValue) = 0;
  virtual uint32_t GetMaxMaterialThickness() const = 0;
  virtual void SetMaxMaterialThickness(uint32_t aValue) = 0;
  virtual uint32_t GetThickness() const = 0;
  virtual void SetThickness(uint32_t aValue) = 0;
  // Extra band length at each end of a banded edge.
  virtual uint32_t GetSurplus() const = 0;
  virtual void SetSurplus(uint32_t aValue) = 0;

  // A new band with this one's title and lengths and a new temporary id.
  virtual IBandPtr Clone() const = 0;
  // Copies title and lengths inside one update; the id is not copied.
  virtual void Assign(const IBand& aOther) = 0;
};

class IBands : public IEntityStore<IBand> {
 public:
  using IEntityStore<IBand>::IndexOf;

  virtual IBandPtr CreateBand() = 0;
  // Add: a negative id is replaced by the store's next id; a non-negative id
  // already in the store raises "Band already exists!".
  // A stored band with the same four lengths (2 points), preferring one with the
  // same title (1 more point); none when no band has the same lengths.
  virtual IBandPtr FindDuplicate(const IBandPtr& aBand, bool aRename) const = 0;
  virtual IBandPtr FindByTitle(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness) const = 0;
  virtual std::string FindUniqueName(const std::string& aTitle, uint32_t aWidth,
                                     uint32_t aThickness) const = 0;
  virtual bool CheckUniqueName(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness,
                               const IBandPtr& aExcept) const = 0;
  virtual bool CheckUniqueName(const IBandPtr& aBand, bool aFix) = 0;
  // The material band history. No store of this system keeps one: each of these
  // raises a not-supported error before any other effect.
  virtual void AddMaterialBandToHistory(const std::shared_ptr<IMaterial>& aMaterial,
                                        const IBandPtr& aBand) = 0;
  virtual std::vector<IBandPtr> LoadMaterialBandsFromHistory(const std::shared_ptr<IMaterial>& aMaterial,
                                                             int32_t aCount) = 0;
  virtual std::vector<IBandPtr> LoadMaterialBands(const std::shared_ptr<IMaterial>& aMaterial) = 0;
};

using IBandsPtr = std::shared_ptr<IBands>;

}  // namespace qv
