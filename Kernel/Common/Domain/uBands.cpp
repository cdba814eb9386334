/*
 * Searches a band store and settles title clashes, where two bands clash if title, width and
 * thickness all match. The lookups walk theList from the front. FindUniqueName tests candidate
 * titles with FindByTitle, and the band form of CheckUniqueName combines the check with that
 * renaming. The history and material calls of the in-memory store throw.
 */
#include "uBands.h"

#include "uBand.h"
#include "uTitleRules.h"

namespace qv {

IBandPtr TBandsBase::CreateBand() { return TBand::Create(); }

// Unlike the title key, this also compares maximum material thickness and surplus, so two bands
// can clash by title without being duplicates.
bool TBandsBase::SameValues(const IBand& a, const IBand& b) {
  return a.GetWidth() == b.GetWidth() && a.GetMaxMaterialThickness() == b.GetMaxMaterialThickness() &&
         a.GetThickness() == b.GetThickness() && a.GetSurplus() == b.GetSurplus();
}

IBandPtr TBandsBase::FindDuplicate(const IBandPtr& aBand, bool aRename) const {
  return SafeCall([&] {
    VM_ASSERT(aBand != nullptr);
    return FindDuplicateByScore<IBand>(
        theList, aBand->GetTitle(), aRename, [](const IBand& b) { return b.GetTitle(); },
        [&](const IBand& b) { return SameValues(b, *aBand); });
  });
}

IBandPtr TBandsBase::FindByTitle(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness) const {
  for (const auto& b : theList) {
    if (b->GetTitle() == aTitle && b->GetWidth() == aWidth && b->GetThickness() == aThickness) return b;
  }
  return nullptr;
}

std::string TBandsBase::FindUniqueName(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness) const {
  return FindUniqueTitle(aTitle,
                         [&](const std::string& t) { return FindByTitle(t, aWidth, aThickness) != nullptr; });
}

bool TBandsBase::CheckUniqueName(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness,
                                 const IBandPtr& aExcept) const {
  for (const auto& b : theList) {
    // aExcept is compared by pointer, so a band already in the list does not clash with itself.
    if (b != aExcept && b->GetTitle() == aTitle && b->GetWidth() == aWidth && b->GetThickness() == aThickness)
      return false;
  }
  return true;
}

bool TBandsBase::CheckUniqueName(const IBandPtr& aBand, bool aFix) {
  return SafeCall([&] {
    VM_ASSERT(aBand != nullptr);
    const bool unique = CheckUniqueName(aBand->GetTitle(), aBand->GetWidth(), aBand->GetThickness(), aBand);
    // The result tells whether the title was unique on entry: after a rename it is still false.
    if (!unique && aFix)
      aBand->SetTitle(FindUniqueName(aBand->GetTitle(), aBand->GetWidth(), aBand->GetThickness()));
    return unique;
  });
}

void TBandsMemory::AddMaterialBandToHistory(const std::shared_ptr<IMaterial>&, const IBandPtr&) {
  SafeCall([] { throw ENotSupportedException("History is not supported!"); });
}

std::vector<IBandPtr> TBandsMemory::LoadMaterialBandsFromHistory(const std::shared_ptr<IMaterial>&, int32_t) {
  return SafeCall([]() -> std::vector<IBandPtr> { throw ENotSupportedException("History is not supported!"); });
}

std::vector<IBandPtr> TBandsMemory::LoadMaterialBands(const std::shared_ptr<IMaterial>&) {
  return SafeCall([]() -> std::vector<IBandPtr> { throw ENotSupportedException("Not supported!"); });
}

}  // namespace qv
