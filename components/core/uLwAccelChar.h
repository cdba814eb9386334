// Accelerator assignment: gives every caption of a window one "&" letter or digit so
// that no two captions that can be visible at the same time share it.
//
// The captions form a tree of scopes: the window's own list, one child list per page
// of a page container (a page's letters are free again on its sibling pages, but
// taken on the window level), one per sub-menu. The toolkit side builds the tree
// from its widgets through ILwCaptionComponent; everything here is toolkit-free.
// Texts are UTF-16, as the widgets hold them; only 0-9 and A-Z are ever chosen.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "uLwqTypes.h"

namespace lw {

// A component whose caption takes part.
class ILwCaptionComponent {
 public:
  enum class Kind { Control, MenuItem, Other };
  virtual ~ILwCaptionComponent() = default;
  virtual Kind ComponentKind() const { return Kind::Control; }
  virtual std::u16string GetCaption() const = 0;
  virtual void SetCaption(const std::u16string& aCaption) = 0;
};

// One flag per character from '0' to 'Z'; true = still free. Only 0-9 and A-Z are used.
using TLwAccelLetters = std::array<bool, 43>;
TLwAccelLetters LwAllLetters();
// A character folded to upper case ('a'..'z' only); its slot, or -1 for anything
// other than 0-9 and A-Z.
int LwLetterSlot(char16_t aChar);

// Removes the accelerator marks: "&&" leaves "&", a "(&X)" group goes as a whole, any
// other "&" goes.
std::u16string StripAccelerators(const std::u16string& aText);
// The slot of the letter or digit a caption's mark names ("Sa&ve": V); -1 when the
// caption has none ("&&" is a literal "&", a mark before anything else names nothing).
int LwMarkedLetterSlot(const std::u16string& aCaption);

class TCompCaptList;

class TCompCapt {
 public:
  // Reads and strips the component's caption (at most 1023 characters); a component
  // of an unknown kind raises "LwAccelChar.TCompCapt.Create : Unknown component!".
  TCompCapt(TCompCaptList* aParent, std::unique_ptr<TCompCaptList> aItems, ILwCaptionComponent* aComp);
  ~TCompCapt();

  // Writes the caption to the component, then to the child list's components.
  void ApplyCaption();

  TCompCaptList* Parent() const { return fParent; }
  TCompCaptList* Items() const { return fItems.get(); }
  ILwCaptionComponent* Component() const { return fComponent; }
  // The caption as written to the component: marks as "&", a literal "&" as "&&".
  const std::u16string& Caption() const { return fCaption; }
  int LetterCount() const { return fLetterCount; }

 private:
  friend class TCompCaptList;
  TCompCaptList* fParent;
  std::unique_ptr<TCompCaptList> fItems;
  ILwCaptionComponent* fComponent;
  std::u16string fCaption;
  int fLetterCount = 0;
};

class TCompCaptList {
 public:
  explicit TCompCaptList(TCompCapt* aParent = nullptr) : fParent(aParent), fLetters(LwAllLetters()) {}

  void Clear();
  // Appends an item for aComp (may be none: a page without a caption) with an
  // optional child list; returns its index.
  int AddComp(ILwCaptionComponent* aComp, std::unique_ptr<TCompCaptList> aItems = nullptr);
  void ExcludeControl(const ILwCaptionComponent* aControl) { fExclude.push_back(aControl); }
  void ClearExcludeList() { fExclude.clear(); }

  // The assignment over this list and everything below it.
  void CalcCaptions(const TLwAccelLetters& aLetters, bool aApply);
  void CalcCaptionsUsingAllLetters(bool aApply) { CalcCaptions(LwAllLetters(), aApply); }
  // One sub-menu level: each item the first free character of its caption.
  void CalcMenuItems(bool aApply);
  void ApplyCaptions();

  int Count() const { return int(fItems.size()); }
  TCompCapt* Item(int aIndex) const { return fItems.at(size_t(aIndex)).get(); }
  TCompCapt* Parent() const { return fParent; }
  const TLwAccelLetters& Letters() const { return fLetters; }

 private:
  friend class TCompCapt;
  void SetLetters(const TLwAccelLetters& aLetters);
  void UseLetter(int aSlot);
  void CollectCaptions(std::vector<TCompCapt*>& aPending);
  TCompCapt* fParent;
  TLwAccelLetters fLetters;
  std::vector<const ILwCaptionComponent*> fExclude;
  std::vector<std::unique_ptr<TCompCapt>> fItems;
};

// The whole pass of the accelerator manager over a built tree: letters of
// aExcludeLetters are not used ('a'..'z' fold; other characters are ignored), and
// the items of aIgnore are left out where they sit in the top-level list.
void LwCalcAccelerators(TCompCaptList& aTop, const std::string& aExcludeLetters,
                        const std::vector<const ILwCaptionComponent*>& aIgnore);

}  // namespace lw
