// An action whose caption and hint follow caption ids of the translation store. Menus
// show the caption with CaptionMenuSuffix, buttons (the action's icon text) with
// CaptionSuffix; a missing translation writes the empty text, as the store gives it.
#pragma once

#include <QAction>
#include <algorithm>
#include <string>
#include <vector>

#include "uLwAction.h"
#include "uLwqMain.h"

namespace lw {

// What a language-aware control's action link offers its action: whether each
// language property still equals the action's, and setters the action calls on a
// change before storing the value itself.
class ILwqActionLink {
 public:
  virtual ~ILwqActionLink() = default;
  virtual bool IsLwqMainLinked() const = 0;
  virtual bool IsCaptionIdLinked() const = 0;
  virtual bool IsCaptionSuffixLinked() const = 0;
  virtual bool IsHintIdLinked() const = 0;
  virtual bool IsHotNameLinked() const = 0;
  virtual bool IsHotNameIdLinked() const = 0;
  virtual void LinkSetLwqMain(TLwqMain* aMain) = 0;
  virtual void LinkSetCaptionId(int32_t aId) = 0;
  virtual void LinkSetCaptionSuffix(const std::string& aSuffix) = 0;
  virtual void LinkSetHintId(int32_t aId) = 0;
  virtual void LinkSetHotName(const std::string& aName) = 0;
  virtual void LinkSetHotNameId(int32_t aId) = 0;
  // The action's images changed.
  virtual void ActionChanged() = 0;
};

class TLwqAction : public TLwAction {
 public:
  explicit TLwqAction(QObject* aParent = nullptr) : TLwAction(aParent) {}
  ~TLwqAction() override;

  TLwqMain* LwqMain() const { return theLwqMain; }
  // Moves the refresh from the old main component's captions event to the new one's.
  void SetLwqMain(TLwqMain* aMain);
  int32_t CaptionId() const { return theCaptionId; }
  void SetCaptionId(int32_t aId);
  std::string CaptionSuffix() const { return theCaptionSuffix; }
  void SetCaptionSuffix(const std::string& aSuffix);
  std::string CaptionMenuSuffix() const { return theCaptionMenuSuffix; }
  void SetCaptionMenuSuffix(const std::string& aSuffix);
  int32_t HintId() const { return theHintId; }
  void SetHintId(int32_t aId);
  std::string HotName() const { return theHotName; }
  void SetHotName(const std::string& aName);
  int32_t HotNameId() const { return theHotNameId; }
  void SetHotNameId(int32_t aId);

  // The linked controls (a control adds itself when the action is assigned to it).
  void AddLink(ILwqActionLink* aLink);
  void RemoveLink(ILwqActionLink* aLink);
  // Tells every linked control that the action's images changed, then every client.
  void ImagesChanged() override;

  // The caption without suffixes.
  QString Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption);
  void UpdateCaptions();

 private:
  void RefreshCaption();
  void RefreshHint();
  template <typename F>
  void ForLinks(F&& aCall) {
    const auto links = theLinks;  // a call may unlink
    for (ILwqActionLink* l : links)
      if (std::find(theLinks.begin(), theLinks.end(), l) != theLinks.end()) aCall(l);
  }
  std::vector<ILwqActionLink*> theLinks;
  TLwqMain* theLwqMain = nullptr;
  int theHandler = 0;
  int32_t theCaptionId = -1;
  std::string theCaptionSuffix, theCaptionMenuSuffix;
  int32_t theHintId = -1;
  std::string theHotName;
  int32_t theHotNameId = -1;
  QString theCaption;
};

}  // namespace lw
