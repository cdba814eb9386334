// An action whose caption and hint follow caption ids of the translation store. Menus
// show the caption with CaptionMenuSuffix, buttons (the action's icon text) with
// CaptionSuffix; a missing translation writes the empty text, as the store gives it.
#pragma once

#include <QAction>
#include <string>

#include "uLwqMain.h"

namespace lw {

class TLwqAction : public QAction {
 public:
  explicit TLwqAction(QObject* aParent = nullptr) : QAction(aParent) {}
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
  void SetHotName(const std::string& aName) { theHotName = aName; }
  int32_t HotNameId() const { return theHotNameId; }
  void SetHotNameId(int32_t aId) { theHotNameId = aId; }

  // The caption without suffixes.
  QString Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption);
  void UpdateCaptions();

 private:
  void RefreshCaption();
  void RefreshHint();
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
