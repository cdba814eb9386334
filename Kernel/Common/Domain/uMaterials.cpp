/*
 * Creates materials and standard sheets and searches the store's list for equal or equally named
 * materials. Two materials clash in name only if title, kind, width and thickness all agree, so
 * one title may serve several thicknesses. When a name is taken, numbered variants such as "Oak 1"
 * and "Oak 2" are tried in turn; FindUniqueName and FindDuplicate build them in the same format,
 * so a material renamed by the former can be found again by the latter.
 */
#include "uMaterials.h"

#include "uMaterial.h"
#include "uStandardSheet.h"
#include "uVmFormat.h"

namespace qv {

namespace {

// Decides whether two materials count as duplicates. Title and standard sheets are left out, and
// devices are compared by pointer, so two devices with equal settings still differ.
bool SameCuttingProperties(const IMaterial& a, const IMaterial& b) {
  return a.GetKind() == b.GetKind() && a.GetWidth() == b.GetWidth() && a.GetThickness() == b.GetThickness() &&
         a.GetHasOrnament() == b.GetHasOrnament() && a.GetCanRotate() == b.GetCanRotate() &&
         a.GetCanMirror() == b.GetCanMirror() && a.GetSurplus() == b.GetSurplus() && a.GetMargin() == b.GetMargin() &&
         a.GetDevice() == b.GetDevice() && a.GetKerf() == b.GetKerf() && a.GetKerfShortfall() == b.GetKerfShortfall() && a.GetAllowEdgeCuts() == b.GetAllowEdgeCuts() &&
         a.GetReuseWaste() == b.GetReuseWaste() && a.GetMinShorterRecycleSize() == b.GetMinShorterRecycleSize() &&
         a.GetMinLongerRecycleSize() == b.GetMinLongerRecycleSize() &&
         a.GetPrefShorterRecycleSize() == b.GetPrefShorterRecycleSize() &&
         a.GetPrefLongerRecycleSize() == b.GetPrefLongerRecycleSize() &&
         a.GetRecycleEdgingOn() == b.GetRecycleEdgingOn() && a.GetRecycleEdging() == b.GetRecycleEdging() &&
         a.GetCuttingDimensions() == b.GetCuttingDimensions() && a.GetStackCutting() == b.GetStackCutting() &&
         a.GetStackSize() == b.GetStackSize() && a.GetAllowPartialStack() == b.GetAllowPartialStack() &&
         a.GetMinStackSize() == b.GetMinStackSize();
}

// Serves only to prefer one duplicate over another; a difference here never rules a match out.
bool SameEditingProperties(const IMaterial& a, const IMaterial& b) {
  return a.GetSurplusEditable() == b.GetSurplusEditable() && a.GetMarginEditable() == b.GetMarginEditable() &&
         a.GetDefaultEdging() == b.GetDefaultEdging() && a.GetBandable() == b.GetBandable() &&
         a.GetGrindable() == b.GetGrindable() && a.GetColorable() == b.GetColorable();
}

}  // namespace

IMaterialPtr TMaterialsBase::CreateMaterial() { return TMaterial::Create(); }

std::shared_ptr<IStandardSheet> TMaterialsBase::CreateStandardSheet() { return TStandardSheet::Create(); }

IMaterialPtr TMaterialsBase::FindDuplicate(const IMaterialPtr& aMaterial, bool aRename) const {
  return SafeCall([&]() -> IMaterialPtr {
    VM_ASSERT(aMaterial != nullptr);
    const std::string title = aMaterial->GetTitle();
    std::string candidate = title;
    IMaterialPtr best;
    int bestScore = 0;
    // With aRename, each pass looks only at materials titled as the candidate and ends at the
    // first unused title. For "Oak" with "Oak", "Oak 1" and "Oak 3" stored, it checks "Oak" and
    // "Oak 1", finds no "Oak 2" and stops, so "Oak 3" is not considered. Without aRename, one pass
    // covers the whole list whatever the titles.
    for (int n = 0;; ) {
      bool titleMet = false;
      for (const IMaterialPtr& m : theList) {
        const bool sameTitle = m->GetTitle() == candidate;
        if (aRename && !sameTitle) continue;
        titleMet = titleMet || sameTitle;
        // Equal cutting properties give 2 points, and an equal title together with equal editing
        // properties 1 more, so 3 is a full match.
        int score = SameCuttingProperties(*m, *aMaterial) ? 2 : 0;
        if (sameTitle && SameEditingProperties(*m, *aMaterial)) ++score;
        // The strict comparison lets the earliest material win a tie, also across passes.
        if (score > bestScore) {
          bestScore = score;
          best = m;
        }
      }
      if (!aRename || !titleMet) break;
      candidate = vm::Format("%s %d", title, ++n);
    }
    // A score of 1 means that title and editing properties agree but cutting does not, which is no
    // duplicate.
    return bestScore >= 2 ? best : nullptr;
  });
}

// Returns the first exact match in list order, or null; the title comparison is case-sensitive.
IMaterialPtr TMaterialsBase::FindByTitle(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                                         uint32_t aThickness) const {
  for (const IMaterialPtr& m : theList) {
    if (m->GetTitle() == aTitle && m->GetKind() == aKind && m->GetWidth() == aWidth &&
        m->GetThickness() == aThickness)
      return m;
  }
  return nullptr;
}

std::string TMaterialsBase::FindUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                                           uint32_t aThickness) const {
  return SafeCall([&] {
    std::string candidate = aTitle;
    // A free title comes back unchanged. If "Oak" and "Oak 1" are taken for this kind and size,
    // the result is "Oak 2".
    for (int n = 1; FindByTitle(candidate, aKind, aWidth, aThickness) != nullptr; ++n)
      candidate = vm::Format("%s %d", aTitle, n);
    return candidate;
  });
}

// aExcept is skipped by pointer, so a stored material does not clash with itself; null excludes
// nothing.
bool TMaterialsBase::CheckUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                                     uint32_t aThickness, const IMaterialPtr& aExcept) const {
  for (const IMaterialPtr& m : theList) {
    if (m != aExcept && m->GetTitle() == aTitle && m->GetKind() == aKind && m->GetWidth() == aWidth &&
        m->GetThickness() == aThickness)
      return false;
  }
  return true;
}

bool TMaterialsBase::CheckUniqueName(const IMaterialPtr& aMaterial, bool aFix) {
  return SafeCall([&] {
    VM_ASSERT(aMaterial != nullptr);
    const bool unique = CheckUniqueName(aMaterial->GetTitle(), aMaterial->GetKind(), aMaterial->GetWidth(),
                                        aMaterial->GetThickness(), aMaterial);
    if (!unique && aFix)
      aMaterial->SetTitle(FindUniqueName(aMaterial->GetTitle(), aMaterial->GetKind(), aMaterial->GetWidth(),
                                         aMaterial->GetThickness()));
    // Reports the state before any renaming: false means that the title was taken, even if aFix
    // has just replaced it.
    return unique;
  });
}

}  // namespace qv
