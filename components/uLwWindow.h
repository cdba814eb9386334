// Window helpers of the toolkit: bringing a window to the front, asking to be told
// when the pointer rests on a widget or leaves it, and translucent windows.
//
// The window manager has the last word on activation and translucency: each helper
// asks the toolkit and reports what came of it.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace lw {

// Shows aWindow's top-level window normally when it is minimised, raises it and
// asks the window manager for it to become the active window, also when the
// application counts it as active already. True when the application counts it as
// the active window afterwards.
bool ForceForegroundWindow(QWidget* aWindow);

// What a mouse-tracking request asks for; TME_CANCEL withdraws the flags given with it.
enum TLwTrackFlags : uint32_t { TME_HOVER = 1, TME_LEAVE = 2, TME_CANCEL = 0x80000000u };
// The system's hover time in milliseconds.
inline constexpr int HOVER_DEFAULT = 400;

struct TLwTrackMouseEvent {
  uint32_t Flags = 0;
  QWidget* Track = nullptr;
  // Milliseconds the pointer must rest on the widget; HOVER_DEFAULT when not positive.
  int HoverTime = HOVER_DEFAULT;
  // Once, when the pointer has rested HoverTime on the widget (position in the
  // widget's pixels); moving restarts the wait.
  std::function<void(QWidget*, QPoint)> OnMouseHover;
  // Once, when the pointer leaves the widget; at once (from the event loop) when it
  // is not over the widget at the request.
  std::function<void(QWidget*)> OnMouseLeave;
};

// Each notification ends its part of the tracking: ask again for the next one. A
// new request for a widget replaces the parts it names. False without a widget or
// flags.
bool TrackMouseEvent(const TLwTrackMouseEvent& aEventTrack);

// Translucent top-level windows: with LWA_ALPHA the window's opacity becomes
// aAlpha / 255; with LWA_COLORKEY the pixels of the window's present picture that
// have the colour aKey become see-through (call again after the picture changed).
// A flag left out switches its effect off. False for a widget that is no window.
enum TLwLayeredFlags : uint32_t { LWA_COLORKEY = 1, LWA_ALPHA = 2 };
bool SetLayeredWindowAttributes(QWidget* aWindow, QColor aKey, uint8_t aAlpha, uint32_t aFlags);

}  // namespace lw
