// Actions with images for the library's buttons. An image list holds images of one
// size; an action names one of them by index, has a group index for latching
// buttons, and tells the buttons linked to it of a new image index or group index
// before it takes the value (so a button can tell whether its glyph was the
// action's). Any other action offers its icon as a list of one image.
#pragma once

#include <QAction>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

namespace lw {

class TLwImageList : public QObject {
 public:
  explicit TLwImageList(int aWidth = 16, int aHeight = 16, QObject* aParent = nullptr);

  int Width() const { return theWidth; }
  int Height() const { return theHeight; }
  int Count() const { return int(theImages.size()); }
  // Images of another size are scaled to the list's; each call reports a change.
  int Add(const QImage& aImage);
  void Replace(int aIndex, const QImage& aImage);
  void Delete(int aIndex);
  void Clear();
  // Image aIndex drawn at (0, 0) onto transparent black of the list's size
  // (premultiplied 32 bits); null when the index is out of range.
  QImage Image(int aIndex) const;

  // Called after every change; the handle removes the handler.
  int AddChangeHandler(std::function<void()> aHandler);
  void RemoveChangeHandler(int aHandle) { theHandlers.erase(aHandle); }

 private:
  QImage Fit(const QImage& aImage) const;
  void Changed();
  int theWidth, theHeight;
  std::vector<QImage> theImages;
  std::map<int, std::function<void()>> theHandlers;
  int theNextHandle = 1;
};

// What an action asks of a button linked to it, before the action takes the value.
class ILwActionButtonLink {
 public:
  virtual ~ILwActionButtonLink() = default;
  virtual void SetImageIndex(int aValue) = 0;
  virtual void SetGroupIndex(int aValue) = 0;
};

class TLwAction : public QAction {
 public:
  explicit TLwAction(QObject* aParent = nullptr) : QAction(aParent) {}
  ~TLwAction() override;

  // The images the action's index refers to (not owned).
  TLwImageList* Images() const { return theImages.data(); }
  void SetImages(TLwImageList* aImages);
  int ImageIndex() const { return theImageIndex; }
  void SetImageIndex(int aValue);
  int GroupIndex() const { return theGroupIndex; }
  void SetGroupIndex(int aValue);

  void AddButtonLink(ILwActionButtonLink* aLink);
  void RemoveButtonLink(ILwActionButtonLink* aLink);

  // The images changed (the list's contents, or another list): every client takes
  // the action anew.
  virtual void ImagesChanged();

 private:
  QPointer<TLwImageList> theImages;
  int theImagesHandle = 0;
  QMetaObject::Connection theImagesGone;
  int theImageIndex = -1;
  int theGroupIndex = 0;
  std::vector<ILwActionButtonLink*> theButtonLinks;
};

// The images an action offers: a TLwAction's list and index; any other action its
// icon (at its first size, else 16 x 16) as image 0, or none without an icon.
int LwActionImageIndex(const QAction* aAction);
int LwActionImageCount(const QAction* aAction);
QSize LwActionImageSize(const QAction* aAction);
// Image aIndex of the action's images drawn onto transparent black; null when out of range.
QImage LwActionImage(const QAction* aAction, int aIndex);

}  // namespace lw
