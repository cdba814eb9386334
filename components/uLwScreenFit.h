// Keeps a window, frame included, on the available area of its screen: shrunk to it
// (never below the window's minimum size; what does not fit then scrolls inside the
// window) and moved onto it.
//
// The frame is the window manager's and is known only once it has framed the window:
// before that a usual frame is assumed, and the window is fitted once more when the
// frame is known (its first move, resize, activation or paint after that). The fit
// starts from where the owner wants the window (its own area, without the frame), not
// from what the toolkit reports while the frame is drawn; a window the window manager
// placed elsewhere is put there then.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace lw {

class TLwScreenFit : public QObject {
 public:
  // A child of aWindow (a top-level widget) that watches its events. With aFitOnShow
  // the window is fitted whenever it is shown; without, the owner calls Fit.
  explicit TLwScreenFit(QWidget* aWindow, bool aFitOnShow = true);

  // Where the window should be (its own area); the next Fit starts from there.
  void SetWanted(const QRect& aArea) { theWanted = theOwnerWanted = aArea; }
  const QRect& Wanted() const { return theWanted; }
  // Fits the window now, and once more when the window manager has framed it.
  void Fit();
  // True once the fit that follows the window manager's frame has run.
  bool FittedToFrame() const { return theFittedToFrame; }

  // The frame the window manager drew around aWindow; empty while it is not known.
  static QMargins FrameMargins(const QWidget* aWindow);
  // The room for aWindow's own area on its screen: the screen's available area less the
  // window's frame (a usual frame while it is not known).
  // With aAtLeastUsual, at least a usual frame's room on each side.
  static QRect Room(const QWidget* aWindow, bool aAtLeastUsual = false);

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void FitNow(bool aPutBack = false);
  // For a moment after the fit that follows the frame, a move or resize that leaves the
  // window elsewhere than that fit put it is the window manager still settling its frame
  // (seen under load): the window is put back, a few times at most.
  static constexpr int kSettleMs = 1000;
  static constexpr int kSettleFits = 3;
  QWidget* theWindow;
  QElapsedTimer theSettle;
  int theSettleFits = 0;
  bool theSettleFitPending = false;
  bool theFitOnShow;
  QRect theWanted;
  // Where the owner last asked for the window: the fit after the frame starts from there,
  // not from where the fit before it moved the window for a frame it could only assume
  // (or, on another opening, already knew): the same place either way.
  QRect theOwnerWanted;
  bool theFramePending = false;
  bool theFittedToFrame = false;
};

}  // namespace lw
