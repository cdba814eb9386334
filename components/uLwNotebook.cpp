/*
 * Keeps a stack of equally sized pages of which one is active and shown, and switches between them
 * by call or by Ctrl+Tab. The notebook's page list and each page's pointer back to its notebook
 * are two halves of one link: InsertPage sets both and RemovePage clears both, whether a page
 * moves elsewhere or is destroyed. The order of that list is what page indexes and the next and
 * previous steps go by. Stepping with the keys or by index ends in SetActivePage, which shows the
 * page, hides the others, moves the focus and then raises OnPageChanged.
 */
#include "uLwNotebook.h"

#include <QApplication>
#include <QPainter>
#include <QShortcut>
#include <algorithm>

#include "uLwSafeCall.h"
#include "uLwUxTheme.h"
#include "uVmExceptions.h"

namespace lw {

TLwNotebookPage::TLwNotebookPage(QWidget* aParent) : QWidget(aParent) {
  setAutoFillBackground(false);
}

TLwNotebookPage::~TLwNotebookPage() {
  // Runs while the page is still in its notebook's list, so a handler can still ask for its
  // PageIndex.
  if (OnDestroy) LwSafeCall("TLwNotebookPage.OnDestroy", [&] { OnDestroy(this); });
  if (theNotebook) theNotebook->RemovePage(this);
}

void TLwNotebookPage::SetNotebook(TLwNotebook* aNotebook) {
  if (aNotebook == theNotebook) return;
  if (theNotebook) theNotebook->RemovePage(this);
  // Reparenting a widget hides it, so InsertPage comes afterwards and decides whether the page
  // shows.
  setParent(aNotebook);
  if (aNotebook) aNotebook->InsertPage(this);
}

int TLwNotebookPage::PageIndex() const {
  if (!theNotebook) return -1;
  auto& pages = theNotebook->thePages;
  return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TLwNotebookPage::SetPageIndex(int aIndex) {
  if (!theNotebook) return;
  auto& pages = theNotebook->thePages;
  // Checked against the count before the page is taken out, so the last index stays valid for the
  // insert: with A, B, C, moving A to 2 leaves B, C and then gives B, C, A.
  if (aIndex >= int(pages.size()) || aIndex < 0) throw vm::EArgumentException("Sheet index error");
  int from = PageIndex();
  pages.erase(pages.begin() + from);
  pages.insert(pages.begin() + aIndex, this);
}

void TLwNotebookPage::paintEvent(QPaintEvent*) {
  if (!theNotebook || ThemesInUse()) return;
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
}

TLwNotebook::TLwNotebook(QWidget* aParent) : QWidget(aParent) {
  resize(175, 250);
  auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  // Fires only while the focus is in the notebook or one of its children.
  next->setContext(Qt::WidgetWithChildrenShortcut);
  connect(next, &QShortcut::activated, this, [this] { LwSafeCall("TLwNotebook.CtrlTab", [&] { SelectNextPage(true); }); });
  theCtrlTabKeys.push_back(next);
  for (auto seq : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}) {
    auto* prev = new QShortcut(seq, this);
    prev->setContext(Qt::WidgetWithChildrenShortcut);
    connect(prev, &QShortcut::activated, this,
            [this] { LwSafeCall("TLwNotebook.CtrlShiftTab", [&] { SelectNextPage(false); }); });
    theCtrlTabKeys.push_back(prev);
  }
}

void TLwNotebook::SetCtrlTabSwitchesPages(bool aValue) {
  theCtrlTabSwitchesPages = aValue;
  for (QShortcut* key : theCtrlTabKeys) key->setEnabled(aValue);
}

// The pages go here, while the page list still exists, because each page's destructor calls back
// into RemovePage. The image list's handler captures this notebook and so must be taken off too.
TLwNotebook::~TLwNotebook() {
  if (theImages) theImages->RemoveChangeHandler(theImagesHandle);
  theDestroying = true;
  // Pages are freed last to first; each takes itself out of the list.
  while (!thePages.empty()) delete thePages.back();
}

void TLwNotebook::SetImages(TLwImageList* aImages) {
  if (aImages == theImages.data()) return;
  if (theImages) theImages->RemoveChangeHandler(theImagesHandle);
  theImages = aImages;
  theImagesHandle = aImages ? aImages->AddChangeHandler([this] { update(); }) : 0;
  update();
}

void TLwNotebook::resizeEvent(QResizeEvent*) {
  for (auto* p : thePages) p->setGeometry(rect());
}

void TLwNotebook::InsertPage(TLwNotebookPage* aPage) {
  thePages.push_back(aPage);
  aPage->theNotebook = this;
  aPage->setGeometry(rect());
  aPage->lower();
  // A page joining at run time goes behind the others. While another page is
  // active it is hidden, so Tab never lands on a control nobody can see.
  aPage->setVisible(!theActivePage);
}

void TLwNotebook::RemovePage(TLwNotebookPage* aPage) {
  if (aPage == theActivePage) {
    // Looked up before the erase below, since the neighbour is found from the page's own position.
    // A sole page gets itself back, which leaves no active page.
    TLwNotebookPage* next = FindNextPage(aPage, true);
    if (next == aPage || !next) {
      theActivePage = nullptr;
    } else {
      theActivePage = next;
      next->raise();
      // The new active page must be seen: a notebook that names an active page
      // always shows it.
      next->setVisible(true);
    }
  }
  thePages.erase(std::remove(thePages.begin(), thePages.end(), aPage), thePages.end());
  aPage->theNotebook = nullptr;
  if (!theDestroying) update();
}

void TLwNotebook::SetActivePage(TLwNotebookPage* aPage) {
  if (!aPage || aPage->theNotebook != this || aPage == theActivePage) return;
  QWidget* focus = QApplication::focusWidget();
  // Noted before any page is hidden, because hiding the page that holds the focus moves the focus
  // away.
  bool focusInside = focus && isAncestorOf(focus);
  TLwNotebookPage* previous = theActivePage;
  theActivePage = aPage;
  aPage->raise();
  aPage->setVisible(true);
  // The active page is the one visible page (pages that joined before any page was
  // active are hidden too).
  for (auto* page : thePages)
    if (page != aPage && page->isVisibleTo(this)) page->setVisible(false);
  (void)previous;
  if (focusInside) {
    // The notebook itself keeps the focus when the new page has no control that takes it.
    setFocus();
    // The first control of the new page in tab order.
    QWidget* w = aPage->nextInFocusChain();
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, so widgets outside the page are skipped
    // and coming back to the page ends the search.
    for (int guard = 0; w && guard < 10000; ++guard, w = w->nextInFocusChain()) {
      if (w == aPage) break;
      if (aPage->isAncestorOf(w) && w->isVisibleTo(aPage) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        first = w;
        break;
      }
    }
    if (first) first->setFocus(Qt::TabFocusReason);
  }
  if (OnPageChanged && !theDestroying) LwSafeCall("TLwNotebook.OnPageChanged", [&] { OnPageChanged(this); });
}

int TLwNotebook::ActivePageIndex() const {
  if (!theActivePage) return -1;
  return theActivePage->PageIndex();
}

void TLwNotebook::SetActivePageIndex(int aIndex) {
  if (aIndex >= 0 && aIndex < PageCount()) SetActivePage(thePages[size_t(aIndex)]);
}

TLwNotebookPage* TLwNotebook::FindNextPage(TLwNotebookPage* aPage, bool aGoForward) const {
  auto it = std::find(thePages.begin(), thePages.end(), aPage);
  if (!aPage || it == thePages.end()) return nullptr;
  int n = PageCount();
  int i = int(it - thePages.begin());
  // Wraps at both ends by adding n - 1 instead of subtracting 1: with three pages, back from 0 is
  // (0 + 2) % 3 = 2.
  return thePages[size_t((i + (aGoForward ? 1 : n - 1)) % n)];
}

// With no active page the lookup gives null, which SetActivePage ignores.
void TLwNotebook::SelectNextPage(bool aGoForward) { SetActivePage(FindNextPage(theActivePage, aGoForward)); }

}  // namespace lw
