/*
 * Keeps an action's caption and hint in step with the translation store and passes language
 * settings on to the linked controls. Setters that reach the links skip an equal value, hand a new
 * one to the links, store it, then refresh the texts or emit changed. That signal makes controls
 * read the action again, so the value must be stored first or they would take the old one back.
 */
#include "uLwqAction.h"

namespace lw {

TLwqAction::~TLwqAction() {
  // The registered callback captures this action, so it must go first; the main component has to
  // be alive here.
  if (theLwqMain) theLwqMain->RemoveUpdateCaptions(theHandler);
}

void TLwqAction::SetLwqMain(TLwqMain* aMain) {
  if (aMain == theLwqMain) return;
  ForLinks([&](ILwqActionLink* l) { l->LinkSetLwqMain(aMain); });
  if (theLwqMain) theLwqMain->RemoveUpdateCaptions(theHandler);
  theLwqMain = aMain;
  theHandler = 0;
  if (theLwqMain) theHandler = theLwqMain->AddUpdateCaptions([this](TLwqMain&) { UpdateCaptions(); });
  UpdateCaptions();
}

void TLwqAction::SetCaptionId(int32_t aId) {
  if (aId == theCaptionId) return;
  ForLinks([&](ILwqActionLink* l) { l->LinkSetCaptionId(aId); });
  theCaptionId = aId;
  RefreshCaption();
}

void TLwqAction::SetCaptionSuffix(const std::string& aSuffix) {
  if (aSuffix == theCaptionSuffix) return;
  ForLinks([&](ILwqActionLink* l) { l->LinkSetCaptionSuffix(aSuffix); });
  theCaptionSuffix = aSuffix;
  RefreshCaption();
  // RefreshCaption does nothing without an id or loaded translations; this still applies the
  // suffix to the present caption.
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
  ForLinks([&](ILwqActionLink* l) { l->LinkSetHintId(aId); });
  theHintId = aId;
  RefreshHint();
}

void TLwqAction::SetHotName(const std::string& aName) {
  if (aName == theHotName) return;
  ForLinks([&](ILwqActionLink* l) { l->LinkSetHotName(aName); });
  theHotName = aName;
  // QAction knows nothing of hot names, so the signal is raised by hand.
  emit changed();
}

void TLwqAction::SetHotNameId(int32_t aId) {
  if (aId == theHotNameId) return;
  ForLinks([&](ILwqActionLink* l) { l->LinkSetHotNameId(aId); });
  theHotNameId = aId;
  emit changed();
}

void TLwqAction::AddLink(ILwqActionLink* aLink) {
  // Null and duplicates are ignored; links are not owned and must remove themselves before they
  // go.
  if (aLink && std::find(theLinks.begin(), theLinks.end(), aLink) == theLinks.end()) theLinks.push_back(aLink);
}

void TLwqAction::RemoveLink(ILwqActionLink* aLink) {
  theLinks.erase(std::remove(theLinks.begin(), theLinks.end(), aLink), theLinks.end());
}

void TLwqAction::ImagesChanged() {
  ForLinks([](ILwqActionLink* l) { l->ActionChanged(); });
  TLwAction::ImagesChanged();
}

void TLwqAction::SetCaption(const QString& aCaption) {
  theCaption = aCaption;
  // With caption "Open", an empty menu suffix and suffix "...", the text is "Open" and the icon
  // text "Open...".
  setText(aCaption + QString::fromStdString(theCaptionMenuSuffix));
  setIconText(aCaption + QString::fromStdString(theCaptionSuffix));
}

void TLwqAction::RefreshCaption() {
  // A negative id means none; the present caption then stays.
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
