// A sequence of picture frames stepped by a timer: the activity indicator.
//
// The frames load from and save to an animated PNG (or a plain PNG for one frame);
// the pixels of each frame go through the toolkit's PNG codec, the animation chunks
// through our own reader and writer. The form-data property ("Data": one byte, 1
// when frames follow, then the PNG) is offered as LoadData/SaveData.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "uLwAnimation.h"

namespace lw {

class TLwAnimatedImage : public QWidget {
 public:
  explicit TLwAnimatedImage(QWidget* aParent = nullptr);

  // Frames (all of one size); an empty list clears the image.
  void SetFrames(std::vector<QImage> aFrames);
  const std::vector<QImage>& Frames() const { return theFrames; }
  int FrameCount() const { return int(theFrames.size()); }
  int ActiveFrame() const { return theStepper.Active(); }
  QSize FrameSize() const;

  // Animated PNG in and out; a damaged file raises ELwApngError and leaves the
  // frames as they were.
  void LoadFromPng(const QByteArray& aBytes);
  QByteArray SaveToPng() const;
  void LoadData(const QByteArray& aData);
  QByteArray SaveData() const;

  bool Stretch() const { return theStretch; }
  void SetStretch(bool aValue);
  bool Center() const { return theCenter; }
  void SetCenter(bool aValue);
  bool Proportional() const { return theProportional; }
  void SetProportional(bool aValue);
  bool Transparent() const { return theTransparent; }
  void SetTransparent(bool aValue);
  int Interval() const { return theStepper.Interval(); }
  void SetInterval(int aValue);

  // With AutoSize the image takes its frame size: when it is switched on (0 by 0
  // without frames) and whenever frames of a positive size arrive. The position stays.
  bool AutoSize() const { return theAutoSize; }
  void SetAutoSize(bool aValue);
  // The size auto-sizing proposes: always accepted, the frame size (0 by 0 without
  // frames).
  bool CanAutoSize(int& aNewWidth, int& aNewHeight) const;

  bool Running() const { return theTimer.isActive(); }
  QRect DestRect() const;
  // One timer tick: the next frame.
  void TimerTick();

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void PictureChanged();
  void UpdateTimer();
  std::vector<QImage> theFrames;
  TLwFrameStepper theStepper;
  QTimer theTimer;
  bool theStretch = false, theCenter = false, theProportional = false, theTransparent = false;
  bool theAutoSize = false;
};

// Standalone helpers: an animated PNG to composited full-size frames, and back.
std::vector<QImage> LwReadApngFrames(const QByteArray& aBytes);
QByteArray LwWriteApngFrames(const std::vector<QImage>& aFrames, uint32_t aPlays = 0);
// The activity indicator's frames, drawn in code: aCount frames of aSize x aSize, a
// ring of dots whose brightest dot moves one step a frame.
std::vector<QImage> LwActivityFrames(int aCount = 12, int aSize = 32, QColor aColor = QColor(0, 102, 204));

}  // namespace lw
