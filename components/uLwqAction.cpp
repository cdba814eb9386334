#include "uLwqAction.h"

namespace lw {

TLwqAction::~TLwqAction() {
  if (theLwqMain) theLwqMain->RemoveUpdateCaptions(theHandler);
}

void TLwqAction::SetLwqMain(TLwqMain* aMain) {
  if (aMain == theLwqMain) return;
  if (theLwqMain) theLwqMain->RemoveUpdateCaptions(theHandler);
  theLwqMain = aMain;
  theHandler = 0;
  if (theLwqMain) theHandler = theLwqMain->AddUpdateCaptions([this](TLwqMain&) { UpdateCaptions(); });
  UpdateCaptions();
}

void TLwqAction::SetCaptionId(int32_t aId) {
  if (aId == theCaptionId) return;
  theCaptionId = aId;
  RefreshCaption();
}

void TLwqAction::SetCaptionSuffix(const std::string& aSuffix) {
  if (aSuffix == theCaptionSuffix) return;
  theCaptionSuffix = aSuffix;
  RefreshCaption();
  SetCaption(theCaption);
}

void TLwqAction::SetCaptionMenuSuffix(const std::string& aSuffix) {
  if (aSuffix == theCaptionMenuSuffix) return;
  theCaptionMenuSuffix = aSuffix;
  RefreshCaption();
  SetCaption(theCaption);
}

void TLwqAction::SetHintId(int32_t aId) {
  if (aId == theHintId) return;
  theHintId = aId;
  RefreshHint();
}

void TLwqAction::SetCaption(const QString& aCaption) {
  theCaption = aCaption;
  setText(aCaption + QString::fromStdString(theCaptionMenuSuffix));
  setIconText(aCaption + QString::fromStdString(theCaptionSuffix));
}

void TLwqAction::RefreshCaption() {
  if (theCaptionId < 0 || !theLwqMain || !theLwqMain->TranslationsLoaded()) return;
  SetCaption(QString::fromStdString(theLwqMain->GetCaption(uint32_t(theCaptionId))));
}

void TLwqAction::RefreshHint() {
  if (theHintId < 0 || !theLwqMain || !theLwqMain->TranslationsLoaded()) return;
  QString hint = QString::fromStdString(theLwqMain->GetCaption(uint32_t(theHintId)));
  setToolTip(hint);
  setStatusTip(hint);
}

void TLwqAction::UpdateCaptions() {
  RefreshCaption();
  RefreshHint();
}

}  // namespace lw
