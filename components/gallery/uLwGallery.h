// The component gallery's window: every control of the component library on one
// window (see uLwGallery.cpp). The program LwGallery shows it; tests build it too.
#pragma once

#include <QWidget>

#include "uLwAccelManager.h"
#include "uLwScreenFit.h"
#include "uLwqApplication.h"
#include "uLwqMain.h"

namespace lw {

class TLwGallery {
 public:
  // Builds the window (not shown yet).
  TLwGallery();
  TLwGallery(const TLwGallery&) = delete;
  TLwGallery& operator=(const TLwGallery&) = delete;

  // The language store of the window's language-aware controls.
  TLwqMain Main;
  // Error reports, focus changes and message boxes of the application reach Main.
  TLwqApplicationLink AppLink;
  QWidget Window;
  TLwAccelManager Accel;
  // Keeps the window, frame included, on its screen; its controls scroll.
  TLwScreenFit Fit{&Window};
};

}  // namespace lw
