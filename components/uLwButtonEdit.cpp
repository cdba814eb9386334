/*
 * Sets up a combo edit whose button starts with the ellipsis glyph.
 */
#include "uLwButtonEdit.h"

namespace lw {

TLwButtonEdit::TLwButtonEdit(QWidget* aParent) : TLwComboEdit(aParent) { SetGlyphKind(TLwGlyphKind::gkEllipsis); }

}  // namespace lw
