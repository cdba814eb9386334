/*
 * Turns animated PNG data into full-size frames and back, and plays such frames in a widget.
 * Loading composites the file's partial frames on one canvas, then hands the finished pictures to
 * SetFrames. From there PictureChanged adjusts the size, restarts the stepper and sets the timer;
 * each tick advances the stepper, and painting shows the frame it names. The timer runs only while
 * the stepper says that ticks are needed, so a change to the frames, the interval or the enabled
 * state has to reach UpdateTimer.
 */
#include "uLwAnimatedImage.h"

#include <QBuffer>
#include <QEvent>
#include <QPainter>
#include <cmath>

#include "uLwApng.h"
#include "uLwSafeCall.h"

namespace lw {

namespace {

std::vector<uint8_t> ToVector(const QByteArray& a) { return std::vector<uint8_t>(a.begin(), a.end()); }
QByteArray ToBytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// Failure is thrown as ELwApngError rather than returned as a null image, so callers can draw the
// result unchecked.
QImage DecodePng(const std::vector<uint8_t>& aPng) {
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(aPng.data()), int(aPng.size()), "PNG") || image.isNull())
    throw ELwApngError("Frame pixels cannot be decoded");
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// The canvas lives on from frame to frame, since a frame may cover only part of the picture. Each
// round saves what must come back, draws, takes a snapshot and then disposes. For example, an 8 x
// 8 patch at (4, 4) with Previous shows in its own snapshot, but the next frame starts from the
// canvas without it.
std::vector<QImage> LwReadApngFrames(const QByteArray& aBytes) {
  TLwApng apng = LwApngSplit(ToVector(aBytes));
  std::vector<QImage> frames;
  if (!apng.Animated) {
    frames.push_back(DecodePng(apng.Frames[0].Png));
    return frames;
  }
  QImage canvas(int(apng.Width), int(apng.Height), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  for (const auto& f : apng.Frames) {
    QImage pixels = DecodePng(f.Png);
    QRect area(int(f.XOffset), int(f.YOffset), int(f.Width), int(f.Height));
    // Has to be copied before the drawing below, which overwrites this area.
    QImage saved = f.Dispose == TLwApngDispose::Previous ? canvas.copy(area) : QImage();
    {
      QPainter p(&canvas);
      // Over blends with what is on the canvas; Source replaces it, so transparent pixels in the
      // frame also clear the canvas.
      p.setCompositionMode(f.Blend == TLwApngBlend::Over ? QPainter::CompositionMode_SourceOver
                                                         : QPainter::CompositionMode_Source);
      p.drawImage(area.topLeft(), pixels);
    }
    // The snapshot comes before the disposal, which affects only the frames that follow.
    frames.push_back(canvas.copy());
    if (f.Dispose == TLwApngDispose::Background) {
      QPainter p(&canvas);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(area, Qt::transparent);
    } else if (f.Dispose == TLwApngDispose::Previous) {
      QPainter p(&canvas);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(area.topLeft(), saved);
    }
  }
  return frames;
}

QByteArray LwWriteApngFrames(const std::vector<QImage>& aFrames, uint32_t aPlays) {
  std::vector<std::vector<uint8_t>> pngs;
  for (const QImage& frame : aFrames) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // One pixel format for every frame, so all frames share one header.
    if (!frame.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) throw ELwApngError("Frame cannot be encoded");
    pngs.push_back(ToVector(bytes));
  }
  return ToBytes(LwApngJoin(pngs, aPlays));
}

// Dot i of frame f is drawn with an opacity that falls with its age, the number of steps since it
// was the brightest.
std::vector<QImage> LwActivityFrames(int aCount, int aSize, QColor aColor) {
  std::vector<QImage> frames;
  const double pi = 3.14159265358979323846;
  for (int f = 0; f < aCount; ++f) {
    QImage image(aSize, aSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // At size 32 the ring's radius is 11.52 and a dot's is 2.88, reaching 14.4 from the centre,
    // inside the half width of 16.
    double radius = aSize * 0.36, dot = aSize * 0.09;
    for (int i = 0; i < aCount; ++i) {
      QColor c = aColor;
      // Adding aCount keeps the remainder from going negative. With 12 dots in frame 0, dot 0 has
      // age 0 and opacity 1, dot 11 has age 1 and about 0.93, dot 1 has age 11 and about 0.27.
      int age = (f - i + aCount) % aCount;
      c.setAlphaF(1.0 - 0.8 * age / aCount);
      p.setBrush(c);
      // The quarter turn back puts dot 0 at the top; as y grows downwards, higher numbers follow
      // clockwise.
      double a = 2 * pi * i / aCount - pi / 2;
      p.drawEllipse(QPointF(aSize / 2.0 + radius * std::cos(a), aSize / 2.0 + radius * std::sin(a)), dot, dot);
    }
    frames.push_back(image);
  }
  return frames;
}

TLwAnimatedImage::TLwAnimatedImage(QWidget* aParent) : QWidget(aParent) {
  resize(105, 105);
  // The timer gets its interval here but is not started; that is left to UpdateTimer.
  theTimer.setInterval(theStepper.Interval());
  connect(&theTimer, &QTimer::timeout, this, [this] { LwSafeCall("TLwAnimatedImage.TimerTick", [&] { TimerTick(); }); });
}

QSize TLwAnimatedImage::FrameSize() const { return theFrames.empty() ? QSize(0, 0) : theFrames[0].size(); }

void TLwAnimatedImage::SetFrames(std::vector<QImage> aFrames) {
  theFrames = std::move(aFrames);
  // The stepper must know the new count before PictureChanged restarts it, as its active index is
  // used to pick from theFrames.
  theStepper.SetFrames(int(theFrames.size()));
  PictureChanged();
}

// Reading finishes before SetFrames is called, so an exception leaves the present frames
// untouched.
void TLwAnimatedImage::LoadFromPng(const QByteArray& aBytes) { SetFrames(LwReadApngFrames(aBytes)); }

QByteArray TLwAnimatedImage::SaveToPng() const { return LwWriteApngFrames(theFrames); }

void TLwAnimatedImage::LoadData(const QByteArray& aData) {
  if (aData.isEmpty()) throw ELwApngError("Empty image data");
  // A leading 0 means no frames and the rest is ignored; any other value means that a PNG follows.
  if (aData[0] == 0) {
    SetFrames({});
    return;
  }
  LoadFromPng(aData.mid(1));
}

QByteArray TLwAnimatedImage::SaveData() const {
  // Without frames the data is the single byte 0, which LoadData turns back into an empty list.
  if (theFrames.empty()) return QByteArray(1, '\0');
  return QByteArray(1, '\1') + SaveToPng();
}

void TLwAnimatedImage::SetStretch(bool aValue) {
  if (aValue == theStretch) return;
  theStretch = aValue;
  PictureChanged();
}

void TLwAnimatedImage::SetCenter(bool aValue) {
  if (aValue == theCenter) return;
  theCenter = aValue;
  PictureChanged();
}

void TLwAnimatedImage::SetProportional(bool aValue) {
  if (aValue == theProportional) return;
  theProportional = aValue;
  PictureChanged();
}

void TLwAnimatedImage::SetTransparent(bool aValue) {
  if (aValue == theTransparent) return;
  theTransparent = aValue;
  PictureChanged();
}

// Unlike the drawing options, a new interval does not restart the sequence.
void TLwAnimatedImage::SetInterval(int aValue) {
  if (aValue == theStepper.Interval()) return;
  theStepper.SetInterval(aValue);
  UpdateTimer();
}

void TLwAnimatedImage::SetAutoSize(bool aValue) {
  if (aValue == theAutoSize) return;
  theAutoSize = aValue;
  int w = width(), h = height();
  if (aValue && CanAutoSize(w, h)) resize(w, h);
}

// Both arguments are output only; the values passed in are overwritten unread.
bool TLwAnimatedImage::CanAutoSize(int& aNewWidth, int& aNewHeight) const {
  const QSize frame = FrameSize();
  aNewWidth = frame.width();
  aNewHeight = frame.height();
  return true;
}

void TLwAnimatedImage::PictureChanged() {
  const QSize frame = FrameSize();
  // An empty frame size is skipped, so clearing the frames does not shrink the widget to nothing.
  if (theAutoSize && frame.width() > 0 && frame.height() > 0) resize(frame);
  theStepper.Restart();
  UpdateTimer();
  update();
}

void TLwAnimatedImage::UpdateTimer() {
  // The enabled state must reach the stepper first, because TimerTicks is asked next.
  theStepper.SetEnabled(isEnabled());
  // An interval of 0 would make the toolkit's timer fire without pause: no ticks.
  if (theStepper.TimerTicks()) {
    theTimer.setInterval(theStepper.Interval());
    // Setting the interval already restarts a running timer, so start is needed only for a stopped
    // one.
    if (!theTimer.isActive()) theTimer.start();
  } else {
    theTimer.stop();
  }
}

void TLwAnimatedImage::changeEvent(QEvent* aEvent) {
  // Qt also sends this event when a parent is enabled or disabled, so the animation follows that
  // too.
  if (aEvent->type() == QEvent::EnabledChange) UpdateTimer();
  QWidget::changeEvent(aEvent);
}

QRect TLwAnimatedImage::DestRect() const {
  QSize s = FrameSize();
  TLwRect r = LwDestRect(s.width(), s.height(), width(), height(), theStretch, theProportional, theCenter);
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

void TLwAnimatedImage::TimerTick() {
  if (theFrames.empty()) return;
  theStepper.Tick();
  update();
}

void TLwAnimatedImage::paintEvent(QPaintEvent*) {
  if (theFrames.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // DestRect is worked out from the first frame, so a frame of another size would be stretched
  // into the same rectangle.
  p.drawImage(DestRect(), theFrames[size_t(theStepper.Active())]);
}

}  // namespace lw
