// The language-aware window, label and button.
//
// TLwqWindow holds a form's edit state, which decides which language-aware controls
// are enabled; it watches the form's key presses and hands them to the controls as
// hot keys (before the form's own handling), and builds the form's hot-key text.
// TLwqLabel and TLwqButton take caption, hint and hot-key name from the translation
// store by id, carry a form-wide hot key, and follow the window's state and the
// signed-in user's rights.
#pragma once

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "uLwButton.h"
#include "uLwSafeCall.h"
#include "uLwqAction.h"
#include "uLwqMain.h"
#include "uLwqTypes.h"

class QKeyEvent;

namespace lw {

class TLwqWindow;

// What a window asks of a language-aware control.
class ILwqControl : public ILwqLanguageReceiver {
 public:
  virtual void StateChanged() = 0;
  // A key pressed on the form (virtual key, shift bits 1 Shift, 2 Alt, 4 Ctrl).
  virtual void HotKeyPressed(uint8_t aKey, uint16_t aShift) = 0;
  virtual void AppendHotKeyText(std::string& aText) = 0;
  // Another control's hot key was passed on to this one.
  virtual void DoHotKeyMessage() = 0;
  virtual bool TakesKeys() const = 0;  // enabled and visible
  // The window of the control now has another main component.
  virtual void WindowMainChanged() {}
};

bool IsLwqControl(QObject* aObject);
// A key event as virtual key and shift bits; false for keys without a virtual key.
bool LwqKeyOfEvent(const QKeyEvent* aEvent, uint8_t& aKey, uint16_t& aShift);

class TLwqWindow : public QWidget, public ILwqLanguageReceiver {
 public:
  explicit TLwqWindow(QWidget* aParent = nullptr);
  ~TLwqWindow() override;

  TLwqMain* LwqMain() const { return fLwqMain; }
  // Registers the window with the main component and applies its user profile.
  void SetLwqMain(TLwqMain* aMain);
  TLwqState State() const { return fState; }
  // Raises "State is already changing!" from inside a state change.
  void SetState(TLwqState aState);
  // Hooks the form's keys; raises the missing-main error without a main component.
  void Loaded();

  void UpdateLanguage() override;
  void ProfileChanged() override;
  void RebuildKeyText();
  std::string KeyText() const { return theKeyText; }
  // The focused control changed: OnControlChange, then the hot-key text anew.
  void ControlChanged();

  // The fill of the classic look; the palette's button face unless set.
  QColor Color() const;
  void SetColor(const QColor& aColor);
  // The window has neither border nor bevel.
  int DefBorderWidth() const { return 0; }

  std::function<void(TLwqWindow*)> OnStateChange;
  std::function<void(TLwqWindow*)> OnControlChange;
  std::function<void(TLwqWindow*)> OnResize;
  std::function<void(TLwqWindow*)> OnUpdateLanguage;
  std::function<void(TLwqWindow*, const std::string&)> OnKeyTextChange;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void moveEvent(QMoveEvent* aEvent) override;

 private:
  void Resized();
  std::vector<ILwqControl*> FormControls() const;
  TLwqMain* fLwqMain = nullptr;
  bool fStateChanging = false;
  TLwqState fState = TLwqState::sBrowse;
  QWidget* theHookedForm = nullptr;
  // The key press last handed to the controls, while it travels on to the parents.
  struct THandledKey {
    const QKeyEvent* Event = nullptr;
    quint64 Timestamp = 0;
    int Key = 0;
    QPointer<QWidget> Target;
  } theHandledKey;
  bool IsHandledKeyPassedOn(const QKeyEvent* aEvent, const QWidget* aTarget) const;
  std::string theKeyText;
  QColor theColor;
};

// The shared part of the language-aware label and button.
class TLwqControlData : public ILwqRightsReceiver {
 public:
  explicit TLwqControlData(ILwqControl* aOwner) : theOwner(aOwner), fUserRights(this) {}
  void RightsChanged() override;

  ILwqControl* theOwner;
  TLwqStates fStates = 0x1F;
  bool fIgnoreState = false;
  bool fAutoUpdateCharset = true;
  QPointer<TLwqWindow> fWindow;
  TLwqMain* fLwqMain = nullptr;
  TShortCut fHotKey = 0;
  TLwqUserRights fUserRights;
  TLwqHotKeyStyle fHotKeyStyle = TLwqHotKeyStyle::hksAlwaysActive;
  QWidget* fHotKeyReceiver = nullptr;
  TLwqCaptionData fCaptionData, fHintData, fHotNameData;
  TLwqMain* Main() const { return fLwqMain ? fLwqMain : (fWindow ? fWindow->LwqMain() : nullptr); }
  std::function<void()> OnRightsChanged;
};

// Shared behaviour over a label or a button.
template <typename Base>
class TLwqControl : public Base, public ILwqControl, public ILwqActionLink {
 public:
  explicit TLwqControl(const QString& aCaption, QWidget* aParent) : Base(aCaption, aParent), d(this) {
    d.OnRightsChanged = [this] { ApplyRights(); };
  }
  // The main component outlives its windows and controls (it is the application's).
  // The window is not asked here: it may be the parent that is being destroyed.
  ~TLwqControl() override {
    Unlink();
    if (theRegisteredMain) theRegisteredMain->Unregister(this);
  }

  // The action whose caption, hint, enabled and visible state the control takes (on
  // assignment and on every change of the action); a language action also hands
  // over its main component, ids, suffix and hot name, and later changes of them.
  QAction* Action() const { return theAction.data(); }
  void SetAction(QAction* aAction) {
    if (aAction == theAction.data()) return;
    Unlink();
    theAction = aAction;
    if (auto* a = LwqAction()) a->AddLink(this);
    if constexpr (kGlyphButton) {
      // The glyph button's link runs ActionChange now and on every change.
      Base::SetAction(aAction);
    } else {
      if (!aAction) return;
      theActionConnection = QObject::connect(aAction, &QAction::changed, this, [this] {
        LwSafeCall("TLwqControl::ActionChange", [this] { ActionChange(false); });
      });
      ActionChange(false);
    }
  }
  // Takes the action's values; with aCheckDefaults only where the control still has
  // its empty value. On a glyph button the glyph button's own handling (glyph, group
  // index) runs first.
  // It overrides the glyph button's ActionChange when Base is one.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
  void ActionChange(bool aCheckDefaults) {
    QAction* a = theAction.data();
    if (!a) return;
    const bool emptyCaption = this->text().isEmpty(), emptyHint = this->toolTip().isEmpty();
    const bool enabled = this->isEnabled(), hidden = this->isHidden();
    if constexpr (kGlyphButton) Base::ActionChange(aCheckDefaults);
    auto* lwq = LwqAction();
    const QString caption = lwq ? a->iconText() : a->text();
    if (!aCheckDefaults || emptyCaption) this->setText(caption);
    if (!aCheckDefaults || emptyHint) this->setToolTip(a->toolTip());
    if (!aCheckDefaults || enabled) this->setEnabled(a->isEnabled());
    if (this->parentWidget() && (!aCheckDefaults || !hidden)) this->setVisible(a->isVisible());
    if (!lwq) return;
    if (!aCheckDefaults || !d.fLwqMain) SetLwqMain(lwq->LwqMain());
    if (!aCheckDefaults || d.fCaptionData.Id < 0) SetCaptionId(lwq->CaptionId());
    if (!aCheckDefaults || d.fCaptionData.Suffix.empty()) SetCaptionSuffix(lwq->CaptionSuffix());
    if (!aCheckDefaults || d.fHintData.Id < 0) SetHintId(lwq->HintId());
    if (!aCheckDefaults || d.fHotNameData.DefText.empty()) SetHotName(lwq->HotName());
    if (!aCheckDefaults || d.fHotNameData.Id < 0) SetHotNameId(lwq->HotNameId());
    // The translated hot name wins over the plain one, as it does on a language change.
    if (TLwqMain* m = d.Main(); m && d.fHotNameData.Id >= 0) {
      std::string t = m->GetCaption(uint32_t(d.fHotNameData.Id));
      if (!t.empty() && t != d.fHotNameData.DefText) {
        d.fHotNameData.DefText = t;
        AskRebuild();
      }
    }
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif


  // ---- link to a language action: each test is false without one ----
  bool IsLwqMainLinked() const override { return LwqAction() && LwqAction()->LwqMain() == d.fLwqMain; }
  bool IsCaptionIdLinked() const override { return LwqAction() && LwqAction()->CaptionId() == d.fCaptionData.Id; }
  bool IsCaptionSuffixLinked() const override {
    return LwqAction() && LwqAction()->CaptionSuffix() == d.fCaptionData.Suffix;
  }
  bool IsHintIdLinked() const override { return LwqAction() && LwqAction()->HintId() == d.fHintData.Id; }
  bool IsHotNameLinked() const override { return LwqAction() && LwqAction()->HotName() == d.fHotNameData.DefText; }
  bool IsHotNameIdLinked() const override { return LwqAction() && LwqAction()->HotNameId() == d.fHotNameData.Id; }
  void LinkSetLwqMain(TLwqMain* aMain) override { SetLwqMain(aMain); }
  void LinkSetCaptionId(int32_t aId) override { SetCaptionId(aId); }
  void LinkSetCaptionSuffix(const std::string& aSuffix) override { SetCaptionSuffix(aSuffix); }
  void LinkSetHintId(int32_t aId) override { SetHintId(aId); }
  void LinkSetHotName(const std::string& aName) override { SetHotName(aName); }
  void LinkSetHotNameId(int32_t aId) override { SetHotNameId(aId); }
  void ActionChanged() override {}

  int32_t CaptionId() const { return d.fCaptionData.Id; }
  void SetCaptionId(int32_t aId) { SetId(d.fCaptionData, aId, [this](const QString& t) { this->setText(t + Q(d.fCaptionData.Suffix)); }); }
  std::string CaptionSuffix() const { return d.fCaptionData.Suffix; }
  void SetCaptionSuffix(const std::string& aSuffix) {
    if (aSuffix == d.fCaptionData.Suffix) return;
    d.fCaptionData.Suffix = aSuffix;
    if (TLwqMain* m = d.Main(); m && d.fCaptionData.Id >= 0) {
      std::string t = m->GetCaption(uint32_t(d.fCaptionData.Id));
      if (!t.empty()) this->setText(Q(t + aSuffix));
    }
  }
  int32_t HintId() const { return d.fHintData.Id; }
  void SetHintId(int32_t aId) { SetId(d.fHintData, aId, [this](const QString& t) { this->setToolTip(t); }); }
  int32_t HotNameId() const { return d.fHotNameData.Id; }
  void SetHotNameId(int32_t aId) {
    SetId(d.fHotNameData, aId, [this](const QString& t) { d.fHotNameData.DefText = t.toStdString(); });
    AskRebuild();
  }
  std::string HotName() const { return d.fHotNameData.DefText; }
  void SetHotName(const std::string& aName) {
    d.fHotNameData.DefText = aName;
    AskRebuild();
  }
  TShortCut HotKey() const { return d.fHotKey; }
  void SetHotKey(TShortCut aKey) {
    d.fHotKey = aKey;
    AskRebuild();
  }
  TLwqHotKeyStyle HotKeyStyle() const { return d.fHotKeyStyle; }
  void SetHotKeyStyle(TLwqHotKeyStyle aStyle) {
    if (aStyle == d.fHotKeyStyle) return;
    d.fHotKeyStyle = aStyle;
    AskRebuild();
  }
  void SetHotKeyReceiver(QWidget* aReceiver) { d.fHotKeyReceiver = aReceiver; }
  TLwqStates States() const { return d.fStates; }
  void SetStates(TLwqStates aStates) {
    d.fStates = aStates;
    Enable();
  }
  // Kept for callers: Qt fonts carry no character set (texts are Unicode and the
  // toolkit finds glyphs for every script), so the main component's Charset has
  // nothing to select in the font.
  bool AutoUpdateCharset() const { return d.fAutoUpdateCharset; }
  void SetAutoUpdateCharset(bool aValue) { d.fAutoUpdateCharset = aValue; }
  bool IgnoreState() const { return d.fIgnoreState; }
  void SetIgnoreState(bool aValue) { d.fIgnoreState = aValue; }
  TLwqUserRights& UserRights() { return d.fUserRights; }
  TLwqWindow* Window() const { return d.fWindow.data(); }
  void SetWindow(TLwqWindow* aWindow) {
    TLwqMain* before = d.Main();
    if (d.fWindow) d.fWindow->RebuildKeyText();
    d.fWindow = aWindow;
    Reregister(before);
    Enable();
    if (d.fWindow) d.fWindow->RebuildKeyText();
  }
  TLwqMain* LwqMain() const { return d.fLwqMain; }
  void SetLwqMain(TLwqMain* aMain) {
    TLwqMain* before = d.Main();
    d.fLwqMain = aMain;
    Reregister(before);
  }
  TLwqMain* EffectiveMain() const { return d.Main(); }
  // A control that takes its window's main component follows it there.
  void WindowMainChanged() override { Reregister(nullptr); }

  // Takes the texts of the current language.
  void UpdateLanguage() override {
    TLwqMain* m = d.Main();
    if (!m) return;
    auto take = [&](const TLwqCaptionData& data, const std::function<void(const std::string&)>& apply) {
      if (data.Id < 0) return;
      std::string t = m->GetCaption(uint32_t(data.Id));
      if (!t.empty()) apply(t);
    };
    take(d.fCaptionData, [&](const std::string& t) { this->setText(Q(t + d.fCaptionData.Suffix)); });
    take(d.fHintData, [&](const std::string& t) { this->setToolTip(Q(t)); });
    take(d.fHotNameData, [&](const std::string& t) {
      if (t == d.fHotNameData.DefText) return;
      d.fHotNameData.DefText = t;
      // The window's hot-key text names this control's key in the new language.
      AskRebuild();
    });
  }
  void ProfileChanged() override { ApplyRights(); }
  void StateChanged() override { Enable(); }
  bool TakesKeys() const override { return this->isEnabled() && this->isVisible(); }

  void HotKeyPressed(uint8_t aKey, uint16_t aShift) override {
    if (!HotKeyActive() || d.fHotKey == 0) return;
    uint16_t shift = (d.fHotKey & scShift ? 1 : 0) | (d.fHotKey & scAlt ? 2 : 0) | (d.fHotKey & scCtrl ? 4 : 0);
    if (aKey != (d.fHotKey & 0xFF) || aShift != shift) return;
    if (!d.fHotKeyReceiver) {
      DoHotKey();
    } else if (auto* c = dynamic_cast<ILwqControl*>(d.fHotKeyReceiver)) {
      c->DoHotKeyMessage();
    }
  }
  void AppendHotKeyText(std::string& aText) override {
    if (!HotKeyActive()) return;
    if (d.fHotKeyReceiver && !(d.fHotKeyReceiver->isEnabled() && d.fHotKeyReceiver->isVisible())) return;
    if (OnGetHotKeyText) {
      std::string own;
      OnGetHotKeyText(this, own);
      aText += own;
    } else if (d.fHotKey != 0 && !d.fHotNameData.DefText.empty()) {
      aText += LwqHotKeyText(d.fHotKey, d.fHotNameData.DefText);
    }
  }
  void DoHotKeyMessage() override {
    if (CanDoHotKey()) DoHotKey();
  }
  void DoHotKey() {
    if (OnHotKey) {
      OnHotKey(this);
      return;
    }
    DefaultHotKey();
  }

  // Enabled by the window's state and the user's rights (nothing without a window,
  // a main component, or with IgnoreState).
  void Enable() {
    TLwqMain* m = d.Main();
    if (!d.fWindow || !m || d.fIgnoreState) return;
    bool allowed = LwqHas(d.fStates, d.fWindow->State()) &&
                   LwqAllows(d.fUserRights.EnabledRight(), m->UserProfile().Group());
    if (OnStateChange) OnStateChange(this, allowed);
    this->setEnabled(allowed);
  }

  std::function<void(QWidget*)> OnHotKey;
  std::function<void(QWidget*, std::string&)> OnGetHotKeyText;
  std::function<void(QWidget*, bool&)> OnStateChange;

 protected:
  virtual bool HotKeyActive() const = 0;
  virtual bool CanDoHotKey() const = 0;
  virtual void DefaultHotKey() = 0;
  bool StyleAlways() const { return d.fHotKeyStyle == TLwqHotKeyStyle::hksAlwaysActive; }
  // A control that becomes enabled, disabled, shown or hidden changes the window's
  // hot-key text.
  void changeEvent(QEvent* aEvent) override {
    Base::changeEvent(aEvent);
    if (aEvent->type() == QEvent::EnabledChange) AskRebuild();
  }
  void showEvent(QShowEvent* aEvent) override {
    Base::showEvent(aEvent);
    AskRebuild();
  }
  void hideEvent(QHideEvent* aEvent) override {
    Base::hideEvent(aEvent);
    AskRebuild();
  }
  static QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

 private:
  void SetId(TLwqCaptionData& aData, int32_t aId, const std::function<void(const QString&)>& aApply) {
    if (aId == aData.Id) return;
    aData.Id = aId;
    TLwqMain* m = d.Main();
    if (!m || aId < 0) return;
    std::string t = m->GetCaption(uint32_t(aId));
    if (!t.empty()) aApply(Q(t));
  }
  void AskRebuild() {
    if (d.fWindow) d.fWindow->RebuildKeyText();
  }
  void Reregister(TLwqMain*) {
    TLwqMain* now = d.Main();
    if (theRegisteredMain == now) return;
    if (theRegisteredMain) theRegisteredMain->Unregister(this);
    theRegisteredMain = now;
    if (now) now->Register(this);
  }
  void ApplyRights() {
    TLwqMain* m = d.Main();
    if (!m) return;
    if (this->parentWidget()) this->setVisible(LwqAllows(d.fUserRights.VisibleRight(), m->UserProfile().Group()));
    Enable();
  }
  TLwqAction* LwqAction() const { return dynamic_cast<TLwqAction*>(theAction.data()); }
  void Unlink() {
    if (auto* a = LwqAction()) a->RemoveLink(this);
    QObject::disconnect(theActionConnection);
    theAction = nullptr;
    if constexpr (kGlyphButton) Base::SetAction(nullptr);
  }
  static constexpr bool kGlyphButton = std::is_base_of_v<TLwButton, Base>;
  TLwqControlData d;
  TLwqMain* theRegisteredMain = nullptr;
  QPointer<QAction> theAction;
  QMetaObject::Connection theActionConnection;
};

class TLwqLabel : public TLwqControl<QLabel> {
 public:
  explicit TLwqLabel(const QString& aCaption = QString(), QWidget* aParent = nullptr) : TLwqControl(aCaption, aParent) {}

 protected:
  bool HotKeyActive() const override { return isEnabled() && isVisible() && StyleAlways(); }
  bool CanDoHotKey() const override { return isEnabled() && isVisible(); }
  // Without a handler the hot key moves the focus to the label's buddy.
  void DefaultHotKey() override {
    if (buddy()) buddy()->setFocus(Qt::ShortcutFocusReason);
  }
};

class TLwqButton : public TLwqControl<TLwButton> {
 public:
  // A click runs the button's action (the glyph button does that).
  explicit TLwqButton(const QString& aCaption = QString(), QWidget* aParent = nullptr) : TLwqControl(aCaption, aParent) {}
  // The action's images changed.
  void ActionChanged() override { UpdateGlyphFromAction(); }
  // A button without a glyph takes the action's image as its glyph.
  void UpdateGlyphFromAction() {
    QAction* a = Action();
    if (!a || !Glyph().isNull()) return;
    const QImage image = LwActionImage(a, LwActionImageIndex(a));
    if (!image.isNull()) SetGlyph(image);
  }

 protected:
  bool CanFocus() const { return isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus; }
  bool HotKeyActive() const override { return CanFocus() && (StyleAlways() || hasFocus()); }
  bool CanDoHotKey() const override { return CanFocus(); }
  // Without a handler the hot key focuses and clicks the button.
  void DefaultHotKey() override {
    setFocus(Qt::ShortcutFocusReason);
    Click();
  }
};

}  // namespace lw
