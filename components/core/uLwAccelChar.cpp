/*
 * Gives captions their accelerator letters one at a time, over a tree in which each list keeps its
 * own set of free letters. CalcCaptions resets these sets, gathers the captions of the list and
 * its pages into one pending vector, and in each round serves one of them and strikes its letter
 * from the lists that can be visible with it. Sub-menus are left out of that vector and numbered
 * by CalcMenuItems when their owning menu item is served. Captions are stripped of old marks on
 * construction, so a second pass over the same tree needs it rebuilt first.
 */
#include "uLwAccelChar.h"

#include "uLwSort.h"

namespace lw {

namespace {
constexpr size_t kMaxCaption = 1023;

// Control characters count as blank too, and so does an empty text.
bool IsBlank(const std::u16string& s) {
  for (char16_t c : s)
    if (c > u' ') return false;
  return true;
}
}  // namespace

TLwAccelLetters LwAllLetters() {
  TLwAccelLetters letters;
  letters.fill(true);
  return letters;
}

int LwLetterSlot(char16_t aChar) {
  if (aChar >= u'a' && aChar <= u'z') aChar = char16_t(aChar - u'a' + u'A');
  // The slot is the distance from '0': '9' gives 9, 'A' gives 17 and 'Z' gives 42. Slots 10 to 16
  // belong to the punctuation in between and are never returned.
  if ((aChar >= u'0' && aChar <= u'9') || (aChar >= u'A' && aChar <= u'Z')) return aChar - u'0';
  return -1;
}

std::u16string StripAccelerators(const std::u16string& aText) {
  std::u16string s = aText;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != u'&') {
      ++i;
      continue;
    }
    // In "Save(&S)" the mark is at 5, so the four characters from 4 on go. Stepping back puts i on
    // whatever moved into the gap, which has not been looked at yet.
    if (i >= 1 && s[i - 1] == u'(' && i + 2 < s.size() && s[i + 2] == u')') {
      s.erase(i - 1, 4);
      --i;
      continue;
    }
    s.erase(i, 1);
    ++i;  // the character after the mark stays as it is ("&&" leaves "&")
  }
  return s;
}

int LwMarkedLetterSlot(const std::u16string& aCaption) {
  // Stops one short of the end, because a mark as the last character has nothing to name.
  for (size_t i = 0; i + 1 < aCaption.size(); ++i) {
    if (aCaption[i] != u'&') continue;
    if (aCaption[i + 1] == u'&') {
      ++i;
      continue;
    }
    return LwLetterSlot(aCaption[i + 1]);
  }
  return -1;
}

TCompCapt::TCompCapt(TCompCaptList* aParent, std::unique_ptr<TCompCaptList> aItems, ILwCaptionComponent* aComp)
    : fParent(aParent), fItems(std::move(aItems)), fComponent(aComp) {
  // The child list is built before its owner exists, so the link upwards can only be set here. It
  // stays valid as the parent list grows, because items are allocated singly and only their
  // pointers move.
  if (fItems) fItems->fParent = this;
  if (!fComponent) return;
  if (fComponent->ComponentKind() == ILwCaptionComponent::Kind::Other)
    throw vm::EInvalidOperation("LwAccelChar.TCompCapt.Create : Unknown component!");
  std::u16string text = fComponent->GetCaption();
  // Cut before stripping, so the marks count towards the limit.
  if (text.size() > kMaxCaption) text.resize(kMaxCaption);
  // Kept in the written form: a literal "&" stays doubled, so that the caption written
  // back with its one new mark shows the same text.
  for (char16_t ch : StripAccelerators(text)) {
    if (ch == u'&') fCaption += u'&';
    fCaption += ch;
  }
}

// Defined here because deleting the child list needs the complete TCompCaptList, which the header
// declares only after this class.
TCompCapt::~TCompCapt() = default;

void TCompCapt::ApplyCaption() {
  if (fComponent) fComponent->SetCaption(fCaption);
  if (fItems) fItems->ApplyCaptions();
}

void TCompCaptList::Clear() {
  fItems.clear();
  fExclude.clear();
}

int TCompCaptList::AddComp(ILwCaptionComponent* aComp, std::unique_ptr<TCompCaptList> aItems) {
  fItems.push_back(std::make_unique<TCompCapt>(this, std::move(aItems), aComp));
  return Count() - 1;
}

void TCompCaptList::ApplyCaptions() {
  for (auto& item : fItems) item->ApplyCaption();
}

void TCompCaptList::SetLetters(const TLwAccelLetters& aLetters) {
  fLetters = aLetters;
  for (auto& item : fItems)
    if (item->fItems) item->fItems->SetLetters(aLetters);
}

// Goes down through the child lists as well, so a letter used on the window is gone on every page.
// The lists above are the caller's task.
void TCompCaptList::UseLetter(int aSlot) {
  fLetters[size_t(aSlot)] = false;
  for (auto& item : fItems)
    if (item->fItems) item->fItems->UseLetter(aSlot);
}

void TCompCaptList::CollectCaptions(std::vector<TCompCapt*>& aPending) {
  for (auto& item : fItems) {
    bool excluded = false;
    for (auto* c : fExclude)
      if (item->fComponent && c == item->fComponent) excluded = true;
    // An excluded item takes its whole subtree with it, since its child list is not visited
    // either.
    if (excluded) continue;
    // A blank caption needs no letter, but the captions below it are still collected.
    if (item->fComponent && !IsBlank(item->fCaption)) aPending.push_back(item.get());
    bool isMenu = item->fComponent && item->fComponent->ComponentKind() == ILwCaptionComponent::Kind::MenuItem;
    if (item->fItems && !isMenu) item->fItems->CollectCaptions(aPending);
  }
}

void TCompCaptList::CalcCaptions(const TLwAccelLetters& aLetters, bool aApply) {
  SetLetters(aLetters);
  std::vector<TCompCapt*> pending;
  CollectCaptions(pending);
  while (!pending.empty()) {
    // Counted afresh in each round over the captions still waiting, so that rarity reflects what
    // is left to serve.
    std::array<int, 43> uses{};
    for (TCompCapt* item : pending) {
      item->fLetterCount = 0;
      if (!item->fComponent) {
        item->fCaption.clear();
        continue;
      }
      TLwAccelLetters counted{};
      for (char16_t ch : item->fCaption) {
        int slot = LwLetterSlot(ch);
        if (slot < 0) continue;
        ++uses[size_t(slot)];
        // uses counts every occurrence, while fLetterCount counts a distinct free letter once:
        // "Class" with all letters free scores 4, not 5.
        if (aLetters[size_t(slot)] && item->fParent->fLetters[size_t(slot)] && !counted[size_t(slot)]) {
          counted[size_t(slot)] = true;
          ++item->fLetterCount;
        }
      }
    }
    LwQuickSort(
        pending,
        [](TCompCapt* a, TCompCapt* b) {
          // Captions with the fewest letters to choose from rank first, then the shorter ones, as
          // they are the likeliest to run out.
          if (a->fLetterCount != b->fLetterCount) return a->fLetterCount < b->fLetterCount ? -1 : 1;
          if (a->fCaption.size() != b->fCaption.size()) return a->fCaption.size() < b->fCaption.size() ? -1 : 1;
          return 0;
        },
        true);

    TCompCapt* item = pending.front();
    int chosen = -1;
    size_t position = 0;
    for (size_t i = 0; i < item->fCaption.size(); ++i) {
      int slot = LwLetterSlot(item->fCaption[i]);
      if (slot < 0 || !item->fParent->fLetters[size_t(slot)]) continue;
      // The strict comparison keeps the earliest of equally rare letters. With S wanted twice and
      // A and V once each, "Save" moves from S to A and stays there, giving "S&ave".
      if (chosen < 0 || uses[size_t(slot)] < uses[size_t(chosen)]) {
        chosen = slot;
        position = i;
      }
    }
    if (chosen >= 0) {
      item->fParent->UseLetter(chosen);
      // Taken on every level above, but left free on the scopes beside this one.
      for (TCompCapt* owner = item->fParent->fParent; owner; owner = owner->fParent->fParent)
        owner->fParent->fLetters[size_t(chosen)] = false;
      item->fCaption.insert(position, 1, u'&');
      if (aApply) item->ApplyCaption();
    } else if (aApply && item->fComponent) {
      // No letter left: the caption goes back without any mark, so an old one from
      // an earlier pass cannot clash with a letter given out now.
      item->fComponent->SetCaption(item->fCaption);
    }
    // The sub-menu opens on its own, so it starts its letters afresh, even when the menu item
    // itself found none.
    if (item->fItems && item->fComponent &&
        item->fComponent->ComponentKind() == ILwCaptionComponent::Kind::MenuItem)
      item->fItems->CalcMenuItems(aApply);
    pending.erase(pending.begin());
  }
}

// First come, first served: "Save" takes S, so "Send" after it becomes "S&end".
void TCompCaptList::CalcMenuItems(bool aApply) {
  TLwAccelLetters free = LwAllLetters();
  for (auto& item : fItems) {
    for (size_t i = 0; i < item->fCaption.size(); ++i) {
      int slot = LwLetterSlot(item->fCaption[i]);
      if (slot < 0 || !free[size_t(slot)]) continue;
      free[size_t(slot)] = false;
      item->fCaption.insert(i, 1, u'&');
      if (aApply && item->fComponent) item->fComponent->SetCaption(item->fCaption);
      // After the insertion the same letter sits one place further on, so the item must be left
      // here.
      break;
    }
  }
  for (auto& item : fItems)
    if (item->fItems) item->fItems->CalcMenuItems(aApply);
}

void LwCalcAccelerators(TCompCaptList& aTop, const std::string& aExcludeLetters,
                        const std::vector<const ILwCaptionComponent*>& aIgnore) {
  TLwAccelLetters allowed = LwAllLetters();
  for (char c : aExcludeLetters) {
    // Through unsigned char, so that a byte above 127 is not sign-extended where char is signed.
    int slot = LwLetterSlot(char16_t(static_cast<unsigned char>(c)));
    if (slot >= 0) allowed[size_t(slot)] = false;
  }
  // The exclusions have to be in place first, because CalcCaptions reads them while collecting.
  for (auto* c : aIgnore) aTop.ExcludeControl(c);
  aTop.CalcCaptions(allowed, true);
}

}  // namespace lw
