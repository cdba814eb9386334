/*
 * Draws a button with caption and glyph as one picture per state, and lets a QAction drive its
 * properties. The base class asks for a picture through OnNeedPicture; Render then paints the
 * background, themed or classic, and DrawContent lays the focus mark, glyph and caption over it.
 * Setters that alter the look end in LookChanged. The action link remembers what the button last
 * took from its action, so later changes of the action replace those values but leave a glyph,
 * group index or down state set on the button itself.
 */
#include "uLwButton.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include "uLwGradient.h"
#include "uLwSafeCall.h"
#include "uLwUxTheme.h"

namespace lw {

namespace {

QColor ToQColor(TColor aColor) {
  const TColor c = ColorToRGB(aColor);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& aColor) { return RGB(aColor.red(), aColor.green(), aColor.blue()); }

// All three channels get the same factor. The way through TColor drops alpha, so the result is
// opaque.
QColor Scaled(const QColor& aColor, double aFactor) {
  return ToQColor(TLwGradient::MulColor(FromQColor(aColor), aFactor, aFactor, aFactor));
}

QRect ToQRect(const TLwLayoutRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

QString Trimmed(const std::u32string& aLine) { return QString::fromStdU32String(aLine).trimmed(); }

}  // namespace

TLwLabel::TLwLabel(const QString& aCaption, QWidget* aParent) : QLabel(aCaption, aParent) {
  // With themes the label leaves its background unfilled, so the parent's shows through.
  setAutoFillBackground(!ThemesInUse());
}

TLwButton::TLwButton(const QString& aCaption, QWidget* aParent, TLwButtonGroup* aGroup)
    : TLwPictureButton(aParent, aGroup), theCaption(aCaption) {
  resize(75, 25);
  // In a layout it keeps its height, as the toolkit's push buttons do.
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  OnNeedPicture = [this](TLwPictureButton*, QPixmap& picture, const TLwButtonFlags& flags) { Render(picture, flags); };
}

// The result is stored even when it is 0, but only another value closes the dialog. The action is
// triggered last, after done() has returned.
void TLwButton::Clicked() {
  if (auto* dialog = qobject_cast<QDialog*>(window())) {
    dialog->setResult(theModalResult);
    if (theModalResult != 0) dialog->done(theModalResult);
  }
  if (QAction* a = Action()) a->trigger();
}

void TLwButton::SetCaption(const QString& aCaption) {
  if (aCaption == theCaption) return;
  theCaption = aCaption;
  LookChanged();
}

void TLwButton::SetGlyph(const QImage& aGlyph) {
  // The fixed format matters twice: GlyphFor edits the pixels as 32-bit values, and the action
  // link compares glyphs for equality.
  theGlyph = aGlyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The count is chosen anew from the size of the image, so SetNumGlyphs has to be called after
  // SetGlyph to have effect.
  theNumGlyphs = LwNumGlyphs(theGlyph.width(), theGlyph.height());
  LookChanged();
}

void TLwButton::SetNumGlyphs(int aCount) {
  // Kept within 1 to 4, which also makes it a valid divisor in GlyphSize.
  theNumGlyphs = aCount < 1 ? 1 : (aCount > 4 ? 4 : aCount);
  LookChanged();
}

// The size of one image in the strip: 48 x 16 with 3 images gives 16 x 16. The lower limit of 1
// covers a strip narrower than its count, such as 2 pixels for 4 images.
QSize TLwButton::GlyphSize() const {
  if (theGlyph.isNull()) return QSize(0, 0);
  return QSize(std::max(1, theGlyph.width() / theNumGlyphs), theGlyph.height());
}

void TLwButton::SetButtonType(TLwButtonType aType) {
  theButtonType = aType;
  LookChanged();
}

void TLwButton::SetLayout(TLwButtonLayout aLayout) {
  theLayout = aLayout;
  LookChanged();
}

void TLwButton::SetFlat(bool aValue) {
  theFlat = aValue;
  LookChanged();
}

void TLwButton::SetSpacing(int aValue) {
  theSpacing = aValue;
  LookChanged();
}

void TLwButton::SetWordWrap(bool aValue) {
  theWordWrap = aValue;
  LookChanged();
}

void TLwButton::SetVerticalAlignment(TLwVerticalAlignment aValue) {
  theVerticalAlignment = aValue;
  LookChanged();
}

void TLwButton::SetHorizontalAlignment(TLwHorizontalAlignment aValue) {
  theHorizontalAlignment = aValue;
  LookChanged();
}

void TLwButton::SetStretchGlyph(bool aValue) {
  theStretchGlyph = aValue;
  LookChanged();
}

void TLwButton::SetTransparentGlyph(bool aValue) {
  theTransparentGlyph = aValue;
  LookChanged();
}

void TLwButton::SetColor(const QColor& aColor) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, aColor);
  setPalette(pal);  // the palette change clears the pictures
}

void TLwButton::SetMargin(int aValue) {
  theMargin = aValue;
  LookChanged();
}

void TLwButton::resizeEvent(QResizeEvent* aEvent) {
  // Pictures are drawn at the button's exact size, so those made for the old size no longer fit.
  LookChanged();
  TLwPictureButton::resizeEvent(aEvent);
}

void TLwButton::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::FontChange || aEvent->type() == QEvent::PaletteChange) LookChanged();
  TLwPictureButton::changeEvent(aEvent);
}

// The strip holds the normal image first, the disabled one second and the idle one third; a
// missing one is derived from the first. The idle image serves an enabled button that is neither
// hovered nor focused, even when it is down.
QImage TLwButton::GlyphFor(const TLwButtonFlags& aFlags) const {
  QSize size = GlyphSize();
  if (size.isEmpty()) return QImage();
  auto image = [&](int index) { return theGlyph.copy(index * size.width(), 0, size.width(), size.height()); };
  auto derive = [&](uint32_t (*pixel)(uint32_t)) {
    // This is a deep copy, so the pixels changed below are not those of theGlyph.
    QImage out = image(0);
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) line[x] = pixel(line[x]);
    }
    return out;
  };
  // Tested before hover and focus, so a disabled button looks disabled whatever the other flags
  // say.
  if (!aFlags.Enable) return theNumGlyphs >= 2 ? image(1) : derive(LwDisabledPixel);
  if (aFlags.Hover || aFlags.Focus) return image(0);
  return theNumGlyphs >= 3 ? image(2) : derive(LwInactivePixel);
}

TLwCaptionLayout TLwButton::CalcLayout(const QRect& aBounds) const {
  const QFontMetrics fm(font());
  const QSize glyph = GlyphSize();
  TLwCaptionLayoutInput in;
  in.Caption = theCaption.toStdU32String();
  in.GlyphWidth = glyph.width(), in.GlyphHeight = glyph.height();
  in.Spacing = theSpacing;
  in.StretchGlyph = theStretchGlyph;
  in.WordWrap = theWordWrap;
  // The cast relies on both enumerations listing the sides in the same order.
  in.Side = TLwGlyphSide(int(theLayout));
  in.VJustify = theVerticalAlignment, in.HJustify = theHorizontalAlignment;
  // Right and bottom are built from the width and height because QRect::right() is one less: a
  // rectangle at 3 with width 69 must end at 72, not 71.
  return LwCalcCaptionLayout(
      in, {aBounds.left(), aBounds.top(), aBounds.left() + aBounds.width(), aBounds.top() + aBounds.height()},
      [&](const std::u32string& s) { return fm.horizontalAdvance(QString::fromStdU32String(s)); },
      fm.height());
}

void TLwButton::Render(QPixmap& aPicture, const TLwButtonFlags& aFlags) {
  // Drawn at the screen's pixel ratio: a caption drawn at one pixel a point and scaled
  // up is blurred beside the toolkit's own text.
  const qreal dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  // At a ratio of 2 a 75 x 25 button gets 150 x 50 pixels; the ratio set on the next line lets all
  // drawing go on in 75 x 25 coordinates.
  QPixmap picture(size() * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setFont(font());
  if (ThemesInUse())
    DrawThemed(p, aFlags);
  else
    DrawClassic(p, aFlags);
  // The painter has to end before the pixmap is handed over.
  p.end();
  aPicture = picture;
}

// The border takes 2 pixels on a raised button, 1 on a flat one that is down, pressed or hovered,
// and none on a flat one at rest. The inset makes up the rest (2 + 1, 1 + 2, 0 + 3), so the
// caption does not jump when a flat button gains its edge.
void TLwButton::DrawClassic(QPainter& p, const TLwButtonFlags& aFlags) {
  QRect r = rect();
  bool edge = false;
  if (!theFlat) {
    qDrawWinButton(&p, r, palette(), aFlags.Down);
    r.adjust(2, 2, -2, -2);
  } else if (aFlags.Down || aFlags.Pressed || aFlags.Hover) {
    qDrawShadePanel(&p, r, palette(), aFlags.Down, 1);
    r.adjust(1, 1, -1, -1);
    edge = true;
  }
  const QColor face = Color();
  // Down wins over pressed and hovered: the face is darkened by 5 percent for the first and
  // lightened by 5 percent for the others.
  p.fillRect(r, aFlags.Down                      ? Scaled(face, 0.95)
                : aFlags.Pressed || aFlags.Hover ? Scaled(face, 1.05)
                                                 : face);
  // The content always starts 3 pixels inside the bounds.
  const int inset = !theFlat ? 1 : edge ? 2 : 3;
  DrawContent(p, r.adjusted(inset, inset, -inset, -inset), aFlags, false);
}

void TLwButton::DrawThemed(QPainter& p, const TLwButtonFlags& aFlags) {
  // The style's background, drawn over a transparent picture, so the parent shows
  // where the style leaves it uncovered.
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = rect();
  option.text.clear();
  // initFrom filled in the widget's present state; the picture is for the state in aFlags, so the
  // state is built again from nothing.
  option.state = QStyle::State_None;
  if (aFlags.Enable) option.state |= QStyle::State_Enabled;
  if (aFlags.Down || aFlags.Pressed) option.state |= QStyle::State_Sunken;
  else option.state |= QStyle::State_Raised;
  if (aFlags.Down) option.state |= QStyle::State_On;
  if (aFlags.Hover) option.state |= QStyle::State_MouseOver;
  if (aFlags.Focus) option.state |= QStyle::State_HasFocus;
  if (aFlags.Active) option.features |= QStyleOptionButton::DefaultButton;
  QRect content;
  if (theButtonType == TLwButtonType::btToolButton) {
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &p, this);
    content = rect().adjusted(3, 3, -3, -3);
  } else {
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  }
  // Push buttons, and enabled tool buttons, draw the text through the style.
  DrawContent(p, content, aFlags, theButtonType == TLwButtonType::btPushButton || aFlags.Enable);
}

// The focus mark goes round the content area before theMargin is taken off, so the margin moves
// glyph and caption but not the mark. aThemedText selects text drawn by the style; without it,
// enabled text is plain black and disabled text is embossed.
void TLwButton::DrawContent(QPainter& p, QRect aContent, const TLwButtonFlags& aFlags, bool aThemedText) {
  if (aFlags.Focus) {
    if (ThemesInUse()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = aContent;
      // Styles that mark only keyboard focus would leave the focus state unmarked.
      focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    } else {
      p.save();
      p.setPen(QPen(Qt::black, 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      // A one pixel pen draws the right and bottom lines just outside the rectangle, hence the
      // adjustment by 1.
      p.drawRect(aContent.adjusted(0, 0, -1, -1));
      p.restore();
    }
  }
  aContent.adjust(theMargin, theMargin, -theMargin, -theMargin);
  const TLwCaptionLayout layout = CalcLayout(aContent);

  const QRect glyphRect = ToQRect(layout.GlyphRect);
  if (!glyphRect.isEmpty()) {
    const QImage glyph = GlyphFor(aFlags);
    if (!glyph.isNull()) p.drawImage(glyphRect, glyph);
  }

  // Lines left aligned beside a glyph on the left, right aligned beside one on the
  // right, centred otherwise; each trimmed.
  const int align = (theLayout == TLwButtonLayout::blGlyphLeft    ? Qt::AlignLeft
                     : theLayout == TLwButtonLayout::blGlyphRight ? Qt::AlignRight
                                                                  : Qt::AlignHCenter) |
                    Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  const QRect textRect = ToQRect(layout.TextRect);
  // The text block is shared out evenly, 48 pixels over 3 lines giving 16 each; an empty caption
  // must not lead to a division by zero.
  const int lineHeight = layout.Lines.empty() ? 0 : textRect.height() / int(layout.Lines.size());
  auto drawLines = [&](const QPoint& aOffset, const std::function<void(const QRect&, const QString&)>& aDraw) {
    for (size_t i = 0; i < layout.Lines.size(); ++i)
      aDraw(QRect(textRect.left(), textRect.top() + int(i) * lineHeight, textRect.width(), lineHeight).translated(aOffset),
            Trimmed(layout.Lines[i]));
  };
  if (aThemedText) {
    QPalette pal = palette();
    // The style has no text colours of its own for hovered or pressed buttons.
    pal.setCurrentColorGroup(aFlags.Enable ? QPalette::Active : QPalette::Disabled);
    drawLines({}, [&](const QRect& r, const QString& t) {
      style()->drawItemText(&p, r, align, pal, aFlags.Enable, t, QPalette::ButtonText);
    });
  } else if (aFlags.Enable) {
    p.setPen(Qt::black);
    drawLines({}, [&](const QRect& r, const QString& t) { p.drawText(r, align, t); });
  } else {
    // Embossed: highlight one pixel down and right, then shadow in place.
    p.setPen(ToQColor(clBtnHighlight));
    // The highlight goes first so that the shadow text covers it where the two overlap.
    drawLines({1, 1}, [&](const QRect& r, const QString& t) { p.drawText(r, align, t); });
    p.setPen(ToQColor(clBtnShadow));
    drawLines({}, [&](const QRect& r, const QString& t) { p.drawText(r, align, t); });
  }
}


// ---- action link ----

TLwButtonActionLink::TLwButtonActionLink(TLwButton* aClient, QAction* aAction)
    : theClient(aClient), theAction(aAction) {
  // Index and checked state are recorded at the start, as the later "is it linked" tests compare
  // against them.
  theImageIndex = LwActionImageIndex(aAction);
  theActionChecked = aAction->isChecked();
  if (auto* a = dynamic_cast<TLwAction*>(aAction)) a->AddButtonLink(this);
  // The button as context ends the connection if the button dies; the destructor ends it when only
  // the link goes, since the lambda holds the link.
  theChanged = QObject::connect(aAction, &QAction::changed, aClient, [this] {
    LwSafeCall("TLwButton.ActionChange", [this] { theClient->ActionChange(false); });
  });
  theToggled = QObject::connect(aAction, &QAction::toggled, aClient, [this](bool aChecked) {
    LwSafeCall("TLwButtonActionLink.SetChecked", [&] { SetChecked(aChecked); });
  });
}

TLwButtonActionLink::~TLwButtonActionLink() {
  QObject::disconnect(theChanged);
  QObject::disconnect(theToggled);
  // The action may be gone already; the cast then yields null and there is no list of links to
  // leave.
  if (auto* a = dynamic_cast<TLwAction*>(theAction.data())) a->RemoveButtonLink(this);
}

// The button follows the action's checked state only when it can latch and be released again (a
// group index and AllowAllUp), and only while its down state equals the last one known from the
// action.
bool TLwButtonActionLink::IsCheckedLinked() const {
  const TLwButtonModel& m = theClient->Model();
  return theAction && m.GroupIndex() != 0 && m.AllowAllUp() && m.Down() == theActionChecked;
}

bool TLwButtonActionLink::IsGroupIndexLinked() const {
  auto* a = dynamic_cast<TLwAction*>(theAction.data());
  return a && theClient->Model().GroupIndex() == a->GroupIndex();
}

// Works during the action's SetImageIndex because the action still reports the old index then.
bool TLwButtonActionLink::IsImageIndexLinked() const {
  return theAction && theImageIndex == LwActionImageIndex(theAction.data());
}

bool TLwButtonActionLink::IsGlyphFromImage(int aIndex) const {
  const QImage& glyph = theClient->theGlyph;
  // The size test comes first, as it spares fetching and comparing an image that cannot match.
  if (!theAction || glyph.isNull() || glyph.size() != LwActionImageSize(theAction.data())) return false;
  const QImage image = LwActionImage(theAction.data(), aIndex);
  return !image.isNull() && image.convertToFormat(QImage::Format_ARGB32_Premultiplied) == glyph;
}

// The glyph came from the action: it is the image last taken, or the image the
// link's index names now.
bool TLwButtonActionLink::GlyphIsActions() const {
  // The remembered image is needed when the list has changed: after Replace, the old picture is no
  // longer in the list, and only theTakenImage shows that it came from there.
  const QImage& glyph = theClient->theGlyph;
  return !glyph.isNull() && ((!theTakenImage.isNull() && glyph == theTakenImage) || IsGlyphFromImage(theImageIndex));
}

void TLwButtonActionLink::SetChecked(bool aValue) {
  // The test must come before the new state is stored. Say the action is unchecked and the button
  // was put down by hand: when the action becomes checked the button is left alone, but both
  // states now agree and it follows again.
  if (IsCheckedLinked()) theClient->Model().SetDown(aValue);
  theActionChecked = aValue;
}

void TLwButtonActionLink::SetGroupIndex(int aValue) {
  if (IsGroupIndexLinked()) theClient->Model().SetGroupIndex(aValue);
}

// Called before the action takes aValue. A glyph of the button's own stays, as does the glyph when
// the action has no images to offer. Otherwise an index out of range clears it: going from 2 to 5
// in a list of 4 leaves the button without a glyph.
void TLwButtonActionLink::SetImageIndex(int aValue) {
  QAction* a = theAction.data();
  if (!a) return;
  const bool own = !theClient->theGlyph.isNull() && !GlyphIsActions();
  if ((IsImageIndexLinked() || theClient->theGlyph.isNull()) && !own && LwActionImageSize(a).isValid()) {
    if (aValue < 0 || aValue >= LwActionImageCount(a))
      theClient->TakeGlyph(QImage());
    else
      theClient->TakeGlyph(LwActionImage(a, aValue));
  }
  // Recorded even when the glyph was not replaced, so the link agrees with the index the action is
  // about to store.
  theImageIndex = aValue;
}

void TLwButton::TakeGlyph(const QImage& aImage) {
  SetGlyph(aImage);
  // Remembers the glyph as SetGlyph converted it, not aImage, so that the later comparison is
  // between equal formats. Taking a null image clears the memory too.
  if (theActionLink) theActionLink->theTakenImage = theGlyph;
}

void TLwButton::SetAction(QAction* aAction) {
  if (aAction == Action()) return;
  // The old link goes before the new one is made, which ends its connections and its registration.
  // With a null action the button simply keeps its present caption and glyph.
  theActionLink.reset();
  if (!aAction) return;
  theActionLink = std::make_unique<TLwButtonActionLink>(this, aAction);
  // The link must already be in theActionLink here, because ActionChange reads it from there.
  ActionChange(false);
}

// Copies the action's properties to the button. With aCheckDefaults, caption, hint, enabled state,
// visibility and group index are taken only where the button still has its default, so values set
// by hand survive.
void TLwButton::ActionChange(bool aCheckDefaults) {
  QAction* a = Action();
  if (!a) return;
  TLwButtonActionLink& link = *theActionLink;
  if (!aCheckDefaults || theCaption.isEmpty()) SetCaption(a->text());
  if (!aCheckDefaults || toolTip().isEmpty()) setToolTip(a->toolTip());
  if (!aCheckDefaults || isEnabled()) setEnabled(a->isEnabled());
  // Without a parent the button is a window of its own, and making it visible would open it on the
  // screen.
  if (parentWidget() && (!aCheckDefaults || !isHidden())) setVisible(a->isVisible());

  const int index = LwActionImageIndex(a);
  if (aCheckDefaults || link.theImageIndex != -1 || index != -1) {
    // A glyph the button was given itself stays; one that came from the action
    // makes way for the action's image (or none).
    const bool fromAction = link.GlyphIsActions();
    // GlyphIsActions above needs the old index, so the new one is stored only after that test.
    link.theImageIndex = index;
    if (fromAction) TakeGlyph(QImage());
  }
  // A plain QAction has no group index, so the button's own is left as it is.
  if (auto* la = dynamic_cast<TLwAction*>(a); la && (!aCheckDefaults || Model().GroupIndex() == 0))
    Model().SetGroupIndex(la->GroupIndex());
  // Reached with a null glyph, either cleared just above or never set; a glyph of the button's own
  // therefore blocks the action's image.
  if (theGlyph.isNull() && index >= 0 && index < LwActionImageCount(a)) TakeGlyph(LwActionImage(a, index));
}

}  // namespace lw
