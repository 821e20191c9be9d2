#include "dialog_units.h"

#include <QFontMetrics>
#include <cmath>

namespace platform {

namespace {

constexpr int kXUnitsPerChar = 4;
constexpr int kYUnitsPerLine = 8;

/** value * numerator / denominator, rounded to nearest. */
int Scale(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

}  // namespace

DialogUnits::DialogUnits(const QFont &font) {
  // The average is taken over the 52 Latin letters, as dialog layouts have always measured it;
  // a font's own "average width" field varies too much between fonts to place controls by.
  const QFontMetrics metrics(font);
  static const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = Scale(metrics.horizontalAdvance(letters), 1, static_cast<int>(letters.size()));
  baseY_ = metrics.height();
}

QRect DialogUnits::ToPixels(const DialogRect &rect) const {
  // Edges are mapped, not sizes, so that items that meet in dialog units meet in pixels.
  const int left = Scale(rect.x, baseX_, kXUnitsPerChar);
  const int top = Scale(rect.y, baseY_, kYUnitsPerLine);
  const int right = Scale(rect.x + rect.width, baseX_, kXUnitsPerChar);
  const int bottom = Scale(rect.y + rect.height, baseY_, kYUnitsPerLine);
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace platform
