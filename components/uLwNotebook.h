// A page container without tabs: exactly one page is shown at a time. Ctrl+Tab and
// Ctrl+Shift+Tab step through the pages, wrapping, unless the owner turns that off
// (CtrlTabSwitchesPages: a wizard whose pages follow its Back and Next buttons);
// focus that was on the old page moves to the first control of the new one.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "uLwAction.h"

class QShortcut;

namespace lw {

class TLwNotebook;

class TLwNotebookPage : public QWidget {
 public:
  explicit TLwNotebookPage(QWidget* aParent = nullptr);
  ~TLwNotebookPage() override;

  TLwNotebook* Notebook() const { return theNotebook; }
  // Moves the page to another notebook (or out of any with nullptr).
  void SetNotebook(TLwNotebook* aNotebook);
  int PageIndex() const;
  // Raises "Sheet index error" past the last index; does nothing without a notebook.
  void SetPageIndex(int aIndex);
  const QString& Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption) { theCaption = aCaption; }
  int ImageIndex() const { return theImageIndex; }
  void SetImageIndex(int aIndex) { theImageIndex = aIndex; }
  // Kept for callers; key forwarding to foreign child windows has no use here.
  bool ForwardControlKeys() const { return theForwardControlKeys; }
  void SetForwardControlKeys(bool aValue) { theForwardControlKeys = aValue; }
  void* Data() const { return theData; }
  void SetData(void* aData) { theData = aData; }

  std::function<void(TLwNotebookPage*)> OnDestroy;
  std::function<void(TLwNotebookPage*, bool&)> OnQueryClosePage;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  friend class TLwNotebook;
  TLwNotebook* theNotebook = nullptr;
  QString theCaption;
  int theImageIndex = -1;
  bool theForwardControlKeys = false;
  void* theData = nullptr;
};

class TLwNotebook : public QWidget {
 public:
  explicit TLwNotebook(QWidget* aParent = nullptr);
  ~TLwNotebook() override;

  int PageCount() const { return int(thePages.size()); }
  TLwNotebookPage* Pages(int aIndex) const { return thePages.at(size_t(aIndex)); }
  TLwNotebookPage* ActivePage() const { return theActivePage; }
  // Foreign or missing pages and the page already active are ignored.
  void SetActivePage(TLwNotebookPage* aPage);
  int ActivePageIndex() const;
  void SetActivePageIndex(int aIndex);
  // The page after (or before) aPage, wrapping; none when aPage is not ours.
  TLwNotebookPage* FindNextPage(TLwNotebookPage* aPage, bool aGoForward) const;
  void SelectNextPage(bool aGoForward);

  // Whether Ctrl+Tab and Ctrl+Shift+Tab step through the pages (true by default).
  // Pages that may be visited in any order keep it; pages that must be passed in
  // order (a wizard: checks and saving between them) turn it off, and the keys then
  // do nothing here. SelectNextPage still works from code either way.
  bool CtrlTabSwitchesPages() const { return theCtrlTabSwitchesPages; }
  void SetCtrlTabSwitchesPages(bool aValue);

  // The images the pages' ImageIndex refers to, for users of the notebook (it draws
  // none itself). Not owned: a list that is destroyed leaves the notebook without
  // one; a change of the list repaints the notebook.
  TLwImageList* Images() const { return theImages.data(); }
  void SetImages(TLwImageList* aImages);

  std::function<void(TLwNotebook*)> OnPageChanged;

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  friend class TLwNotebookPage;
  void InsertPage(TLwNotebookPage* aPage);
  void RemovePage(TLwNotebookPage* aPage);
  std::vector<TLwNotebookPage*> thePages;
  TLwNotebookPage* theActivePage = nullptr;
  bool theDestroying = false;
  QPointer<TLwImageList> theImages;
  int theImagesHandle = 0;
  bool theCtrlTabSwitchesPages = true;
  std::vector<QShortcut*> theCtrlTabKeys;
};

}  // namespace lw
