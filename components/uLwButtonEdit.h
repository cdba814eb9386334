// A path or value edit with a browse button: the combo edit as it is offered to
// forms. The button, or the click key (Alt+Down by default), raises OnButtonClick; a
// read-only edit ignores both unless AlwaysEnable is set. It starts with an ellipsis
// button.
#pragma once

#include "uLwComboEdit.h"

namespace lw {

class TLwButtonEdit : public TLwComboEdit {
 public:
  explicit TLwButtonEdit(QWidget* aParent = nullptr);
};

}  // namespace lw
