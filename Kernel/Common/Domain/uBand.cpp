/*
 * Implements the edge band's creation, copying and change reporting. The setters share Set, which
 * calls Changed when SetField reports a new value. Copy and Assign both go through AssignValues
 * and so through these setters; Assign also wraps them in WithUpdate.
 */
#include "uBand.h"

namespace qv {

namespace {
TTempIdCounter theBandTempIds;
}

TBand::TBand() : TEntityImpl(theBandTempIds.Take()) {}

IBandPtr TBand::Create() { return std::make_shared<TBand>(); }

IBandPtr TBand::Copy(const IBand& aOther) {
  auto band = std::make_shared<TBand>();
  band->AssignValues(aOther);
  return band;
}

int64_t TBand::PeekNextTempId() { return theBandTempIds.Peek(); }

IBandPtr TBand::Clone() const {
  return SafeCall([&] { return Copy(*this); });
}

void TBand::Assign(const IBand& aOther) {
  SafeCall([&] { WithUpdate([&] { AssignValues(aOther); }); });
}

// The id is left out on purpose: a copy keeps the one its constructor took. A new field must be
// added here, or Copy, Clone and Assign lose it.
void TBand::AssignValues(const IBand& aOther) {
  SetTitle(aOther.GetTitle());
  SetWidth(aOther.GetWidth());
  SetMaxMaterialThickness(aOther.GetMaxMaterialThickness());
  SetThickness(aOther.GetThickness());
  SetSurplus(aOther.GetSurplus());
}

template <class V>
void TBand::Set(V& aField, const V& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

void TBand::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TBand::SetWidth(uint32_t aValue) { Set(theWidth, aValue); }
void TBand::SetMaxMaterialThickness(uint32_t aValue) { Set(theMaxMaterialThickness, aValue); }
void TBand::SetThickness(uint32_t aValue) { Set(theThickness, aValue); }
void TBand::SetSurplus(uint32_t aValue) { Set(theSurplus, aValue); }

}  // namespace qv
