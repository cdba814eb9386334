/*
 * Fits a frame into a client area by settling its size first and its position last.
 */
#include "uLwAnimation.h"

namespace lw {

TLwRect LwDestRect(int aW, int aH, int aCW, int aCH, bool aStretch, bool aProportional, bool aCenter) {
  int w = aW, h = aH;
  if (aStretch || (aProportional && (aCW < w || aCH < h))) {
    if (aProportional && w > 0 && h > 0) {
      double ratio = double(w) / double(h);
      if (w > h) {
        h = int(aCW / ratio);
        w = aCW;
        // A 200x100 frame in a 100x40 area first becomes 100x50, which is too tall, and is then
        // sized from the height as 80x40.
        if (h > aCH) {
          w = int(aCH * ratio);
          h = aCH;
        }
      } else {
        w = int(aCH * ratio);
        h = aCH;
        if (w > aCW) {
          h = int(aCW / ratio);
          w = aCW;
        }
      }
    } else {
      w = aCW;
      h = aCH;
    }
  }
  TLwRect r{0, 0, w, h};
  if (aCenter) {
    int dx = (aCW - w) / 2, dy = (aCH - h) / 2;
    r = {dx, dy, dx + w, dy + h};
  }
  return r;
}

}  // namespace lw
