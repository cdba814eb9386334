/*
 * Keeps image lists whose pictures all share one size, and actions that point into such a list by
 * index. A change to a list runs its handlers; the one an action registers emits the action's
 * changed signal, which clients listen to. An index change takes two steps: linked buttons are
 * told while the action still holds the old value, then the value is stored and changed is
 * emitted. The free functions at the end give clients one view of both kinds of action, treating a
 * plain QAction's icon as a list of one.
 */
#include "uLwAction.h"

#include <QIcon>
#include <QPainter>
#include <algorithm>

namespace lw {

// Sizes are forced into 1 to 1024, so 0 becomes 1 and 5000 becomes 1024.
TLwImageList::TLwImageList(int aWidth, int aHeight, QObject* aParent)
    : QObject(aParent), theWidth(std::clamp(aWidth, 1, 1024)), theHeight(std::clamp(aHeight, 1, 1024)) {}

// A null image becomes a fully transparent entry, so indexes stay in step with the calls to Add.
// Proportions are not kept: 32 x 16 in a 16 x 16 list is squeezed to half its width.
QImage TLwImageList::Fit(const QImage& aImage) const {
  QImage out(theWidth, theHeight, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  if (!aImage.isNull()) {
    QPainter p(&out);
    if (aImage.size() == out.size())
      p.drawImage(0, 0, aImage);
    else
      p.drawImage(out.rect(), aImage.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  return out;
}

int TLwImageList::Add(const QImage& aImage) {
  theImages.push_back(Fit(aImage));
  Changed();
  return Count() - 1;
}

void TLwImageList::Replace(int aIndex, const QImage& aImage) {
  if (aIndex < 0 || aIndex >= Count()) return;
  theImages[size_t(aIndex)] = Fit(aImage);
  Changed();
}

void TLwImageList::Delete(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) return;
  theImages.erase(theImages.begin() + aIndex);
  Changed();
}

void TLwImageList::Clear() {
  theImages.clear();
  Changed();
}

QImage TLwImageList::Image(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) return {};
  return theImages[size_t(aIndex)];
}

// Handles count up from 1 and are not reused, which leaves 0 free to mean "no handler" in
// TLwAction.
int TLwImageList::AddChangeHandler(std::function<void()> aHandler) {
  theHandlers[theNextHandle] = std::move(aHandler);
  return theNextHandle++;
}

void TLwImageList::Changed() {
  // A handler may remove itself or others: call those still present.
  std::vector<int> handles;
  for (const auto& [h, f] : theHandlers) handles.push_back(h);
  for (int h : handles)
    if (auto it = theHandlers.find(h); it != theHandlers.end()) {
      // The copy keeps the function alive when the handler removes its own map entry while
      // running.
      auto handler = it->second;
      handler();
    }
}

// The list may outlive the action, and its handler captures this action, so it has to go first.
TLwAction::~TLwAction() {
  if (theImages) theImages->RemoveChangeHandler(theImagesHandle);
}

void TLwAction::SetImages(TLwImageList* aImages) {
  if (aImages == theImages.data()) return;
  if (theImages) theImages->RemoveChangeHandler(theImagesHandle);
  // Drops the tie to the former list; otherwise its destruction would still report a change here.
  QObject::disconnect(theImagesGone);
  theImages = aImages;
  theImagesHandle = 0;
  if (aImages) {
    theImagesHandle = aImages->AddChangeHandler([this] { ImagesChanged(); });
    // QPointer is already null when destroyed is emitted, so clients that ask for Images() during
    // this call get none.
    theImagesGone = QObject::connect(aImages, &QObject::destroyed, this, [this] { ImagesChanged(); });
  }
  ImagesChanged();
}

void TLwAction::SetImageIndex(int aValue) {
  if (aValue == theImageIndex) return;
  const auto links = theButtonLinks;  // a link may unlink
  for (auto* l : links)
    if (std::find(theButtonLinks.begin(), theButtonLinks.end(), l) != theButtonLinks.end()) l->SetImageIndex(aValue);
  // Stored only after the loop, because a link compares its own index with ImageIndex() to decide
  // whether it still follows the action.
  theImageIndex = aValue;
  emit changed();
}

void TLwAction::SetGroupIndex(int aValue) {
  if (aValue == theGroupIndex) return;
  const auto links = theButtonLinks;
  for (auto* l : links)
    if (std::find(theButtonLinks.begin(), theButtonLinks.end(), l) != theButtonLinks.end()) l->SetGroupIndex(aValue);
  theGroupIndex = aValue;
  emit changed();
}

// Links are not owned, and a duplicate is ignored so that each is told once. A link must remove
// itself before it dies.
void TLwAction::AddButtonLink(ILwActionButtonLink* aLink) {
  if (aLink && std::find(theButtonLinks.begin(), theButtonLinks.end(), aLink) == theButtonLinks.end())
    theButtonLinks.push_back(aLink);
}

void TLwAction::RemoveButtonLink(ILwActionButtonLink* aLink) {
  theButtonLinks.erase(std::remove(theButtonLinks.begin(), theButtonLinks.end(), aLink), theButtonLinks.end());
}

void TLwAction::ImagesChanged() { emit changed(); }

namespace {

QSize IconSize(const QIcon& aIcon) {
  const auto sizes = aIcon.availableSizes();
  return sizes.isEmpty() ? QSize(16, 16) : sizes.front();
}

}  // namespace

int LwActionImageIndex(const QAction* aAction) {
  if (!aAction) return -1;
  if (auto* a = dynamic_cast<const TLwAction*>(aAction)) return a->ImageIndex();
  return aAction->icon().isNull() ? -1 : 0;
}

int LwActionImageCount(const QAction* aAction) {
  if (!aAction) return 0;
  if (auto* a = dynamic_cast<const TLwAction*>(aAction)) return a->Images() ? a->Images()->Count() : 0;
  return aAction->icon().isNull() ? 0 : 1;
}

QSize LwActionImageSize(const QAction* aAction) {
  if (!aAction) return {};
  if (auto* a = dynamic_cast<const TLwAction*>(aAction))
    return a->Images() ? QSize(a->Images()->Width(), a->Images()->Height()) : QSize();
  return aAction->icon().isNull() ? QSize() : IconSize(aAction->icon());
}

QImage LwActionImage(const QAction* aAction, int aIndex) {
  // The count is 0 for an action without a list, so passing this test also guarantees that
  // Images() below is not null.
  if (!aAction || aIndex < 0 || aIndex >= LwActionImageCount(aAction)) return {};
  if (auto* a = dynamic_cast<const TLwAction*>(aAction)) return a->Images()->Image(aIndex);
  const QSize size = IconSize(aAction->icon());
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawPixmap(0, 0, aAction->icon().pixmap(size, QIcon::Normal, QIcon::Off));
  return out;
}

}  // namespace lw
