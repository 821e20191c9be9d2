// Dialog units to pixels, from the metrics of the dialog's font.
#pragma once

#include <QFont>
#include <QRect>

#include "dialog_template.h"

namespace platform {

class DialogUnits {
 public:
  /** Base units of `font`: its average width of the Latin letters, and its height. */
  explicit DialogUnits(const QFont &font);

  /** `rect` in dialog units as a pixel rectangle of this font. */
  QRect ToPixels(const DialogRect &rect) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace platform
