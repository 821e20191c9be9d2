/*
 * Draws a fixed-size two-panel picture of LevelCurves with QPainter: output levels on top and
 * section changes below. DrawCalibrationPlot writes the title and splits the height between the
 * two panels. Each panel fits a Panel to its series, draws grid and axes, draws the curves clipped
 * to its frame, then places a legend in the row above it. Panel::At maps a frequency on the fixed
 * 0 to 4500 MHz axis and a value to pixels, and all curves, grid lines and labels go through it. A
 * Series ties a curve to its pen and label, and a null curve marks a shaded-area legend entry.
 */
#include "calibration_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace varnel::cli {
namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1150;
// Margins around the panels and the vertical gap between them, in pixels.
constexpr double kLeft = 100, kRight = 40, kTop = 100, kBottom = 70, kPanelGap = 130;
constexpr double kLegendAbove = 36;        // height of the legend row above each panel
// With the constants above, the shared height is 1150 - 100 - 70 - 130 = 850, so the level panel
// gets 527 px and the section panel 323 px.
constexpr double kLevelPanelShare = 0.62;  // of the height the two panels share
// The frequency axis is fixed whatever the data covers, with a grid line every 250 MHz: 19 lines
// from 0 to 4500.
constexpr double kFirstMhz = 0, kLastMhz = 4500, kMhzTick = 250;
constexpr int kTitlePixels = 24, kLabelPixels = 17, kTickPixels = 14;

struct Series {
  // Not owned: it points into the LevelCurves, which must outlive the Series.
  const std::vector<double> *values;  // null for a shaded area
  QColor color;
  double width;
  QString label;
  Qt::PenStyle style = Qt::SolidLine;
};

QPen Pen(const Series &series) {
  return QPen(series.color, series.width, series.style, Qt::FlatCap, Qt::RoundJoin);
}

/// A plotting area with its value ranges, mapping values to pixels.
struct Panel {
  QRectF area;
  double yMin, yMax, yTick;
  QString yLabel;

  // A linear map with y growing upward on screen: yMin lands on area.bottom(), and 2250 MHz lands
  // at the horizontal middle.
  QPointF At(double mhz, double y) const {
    const double x = area.left() + (mhz - kFirstMhz) / (kLastMhz - kFirstMhz) * area.width();
    return {x, area.bottom() - (y - yMin) / (yMax - yMin) * area.height()};
  }
};

QFont Font(int pixels, bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

/// A tick step of 1, 2 or 5 times a power of ten that gives about `count` ticks over `span`.
double NiceStep(double span, int count) {
  // raw always lies in [power, 10*power). For a span of 37 and count 8, raw is 4.625 and power is
  // 1; 1 and 2 are too small, so the step is 5. A raw above 5*power falls through to 10*power.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10.0 * power;
}

/// A panel over `area` whose range covers every value of `series` (and 0 when `withZero`).
Panel FitPanel(QRectF area, std::span<const Series> series, bool withZero, QString yLabel) {
  // With withZero the range always includes 0; otherwise it starts from the first value of the
  // first series. Every series needs at least one value, and there must be at least one series.
  double low = withZero ? 0.0 : series.front().values->front();
  double high = low;
  for (const Series &one : series) {
    const auto [min, max] = std::ranges::minmax(*one.values);
    low = std::min(low, min);
    high = std::max(high, max);
  }
  if (high - low < 1.0) {  // a flat image (all zero) still gets a readable scale
    low -= 1.0;
    high += 1.0;
  }
  // The range is rounded outward to tick multiples plus half a tick. For low -12.3 and high 8.1,
  // the span 20.4 gives a step of 5, yMin -15 - 2.5 = -17.5 and yMax 10 + 2.5 = 12.5.
  const double tick = NiceStep(high - low, 8);
  return {area, std::floor(low / tick) * tick - tick / 2, std::ceil(high / tick) * tick + tick / 2,
          tick, std::move(yLabel)};
}

void DrawGridAndAxes(QPainter &painter, const Panel &panel) {
  painter.setFont(Font(kTickPixels));
  for (double mhz = kFirstMhz; mhz <= kLastMhz; mhz += kMhzTick) {
    const QPointF bottom = panel.At(mhz, panel.yMin);
    painter.setPen(QPen(QColor(225, 225, 225), 1));
    painter.drawLine(bottom, panel.At(mhz, panel.yMax));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(bottom.x() - 40, bottom.y() + 6, 80, 20),
                     Qt::AlignHCenter | Qt::AlignTop, QString::number(mhz, 'f', 0));
  }
  // Starts at the first tick multiple at or above yMin. Because FitPanel put yMin half a tick
  // below a multiple, the first line sits half a tick above the frame.
  for (double y = std::ceil(panel.yMin / panel.yTick) * panel.yTick; y <= panel.yMax;
       y += panel.yTick) {
    const QPointF left = panel.At(kFirstMhz, y);
    // The zero line is drawn darker. Comparing against half a tick absorbs the rounding that
    // builds up as y is stepped.
    painter.setPen(
        QPen(std::abs(y) < panel.yTick / 2 ? QColor(160, 160, 160) : QColor(225, 225, 225), 1));
    painter.drawLine(left, panel.At(kLastMhz, y));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left.x() - 70, left.y() - 10, 62, 20),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(std::abs(y) < panel.yTick / 2 ? 0.0 : y, 'g', 6));
  }
  painter.setPen(QPen(Qt::black, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(panel.area);
  painter.setFont(Font(kLabelPixels));
  // save and restore around the rotation so the frequency label below is drawn unrotated.
  painter.save();
  painter.translate(panel.area.left() - 78, panel.area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-panel.area.height() / 2, -12, panel.area.height(), 24), Qt::AlignCenter,
                   panel.yLabel);
  painter.restore();
  painter.drawText(QRectF(panel.area.left(), panel.area.bottom() + 28, panel.area.width(), 24),
                   Qt::AlignCenter, QStringLiteral("Frequency (MHz)"));
}

QPolygonF Line(const Panel &panel, const std::vector<double> &mhz,
               const std::vector<double> &values) {
  QPolygonF line;
  for (std::size_t i = 0; i < mhz.size(); ++i) line << panel.At(mhz[i], values[i]);
  return line;
}

void DrawSeries(QPainter &painter, const Panel &panel, const std::vector<double> &mhz,
                const Series &series) {
  painter.setPen(Pen(series));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(Line(panel, mhz, *series.values));
}

/// Shades the levels between `lower` and `upper`: the range the attenuator codes cover.
void FillBetween(QPainter &painter, const Panel &panel, const std::vector<double> &mhz,
                 const std::vector<double> &lower, const std::vector<double> &upper, QColor color) {
  QPolygonF band = Line(panel, mhz, upper);
  const QPolygonF bottom = Line(panel, mhz, lower);
  // The lower curve is appended reversed, so the outline runs along the upper curve left to right,
  // then back along the lower curve, closing the band.
  std::for_each(bottom.rbegin(), bottom.rend(), [&](const QPointF &point) { band << point; });
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPolygon(band);
}

/// A legend in one row just above the panel: a swatch and a label per entry.
void DrawLegend(QPainter &painter, const Panel &panel, std::span<const Series> entries) {
  constexpr double kSwatch = 34, kGap = 10, kRowHeight = 22;
  // Each entry gets an equal share of the panel width, so the span must not be empty.
  const double slot = panel.area.width() / static_cast<double>(entries.size());
  const double y = panel.area.top() - kLegendAbove / 2;
  painter.setFont(Font(kTickPixels));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double x = panel.area.left() + slot * static_cast<double>(i);
    const Series &entry = entries[i];
    if (entry.values == nullptr) {  // a shaded area
      painter.setPen(Qt::NoPen);
      painter.setBrush(entry.color);
      painter.drawRect(QRectF(x, y - 7, kSwatch, 14));
    } else {
      painter.setPen(Pen(entry));
      painter.drawLine(QPointF(x, y), QPointF(x + kSwatch, y));
    }
    painter.setPen(Qt::black);
    painter.drawText(
        QRectF(x + kSwatch + kGap, y - kRowHeight / 2, slot - kSwatch - kGap, kRowHeight),
        Qt::AlignLeft | Qt::AlignVCenter, entry.label);
  }
}

void DrawLevelPanel(QPainter &painter, QRectF area, const LevelCurves &curves) {
  // The translucent shade is filled before the curves so they stay visible on top of it.
  const QColor shade(120, 170, 230, 70);
  // The highest level is often code 0's own, so it is drawn dashed over the base level.
  const Series series[] = {
      {&curves.baseDbm, Qt::black, 2.6, QStringLiteral("No section switched in (code 0)")},
      {&curves.highestDbm, QColor(30, 90, 220), 1.6, QStringLiteral("Highest of the 32 codes"),
       Qt::DashLine},
      {&curves.lowestDbm, QColor(200, 40, 40), 1.8, QStringLiteral("Lowest of the 32 codes")},
  };
  const Panel panel = FitPanel(area, series, false, QStringLiteral("Output level (dBm)"));
  DrawGridAndAxes(painter, panel);
  // Clipping keeps every stroke inside the frame. It is switched off again before the legend,
  // which sits above the frame.
  painter.setClipRect(panel.area);
  FillBetween(painter, panel, curves.mhz, curves.lowestDbm, curves.highestDbm, shade);
  for (const Series &one : series) DrawSeries(painter, panel, curves.mhz, one);
  painter.setClipping(false);
  // The shaded entry appears only in the legend; FitPanel must not see it, since its curve pointer
  // is null.
  const Series legend[] = {series[0],
                           series[1],
                           series[2],
                           {nullptr, shade, 0, QStringLiteral("Range the codes reach")}};
  DrawLegend(painter, panel, legend);
}

void DrawSectionPanel(QPainter &painter, QRectF area, const LevelCurves &curves) {
  static const QColor kColors[kSectionCount] = {QColor(0, 114, 178), QColor(230, 159, 0),
                                                QColor(0, 158, 115), QColor(204, 121, 167),
                                                QColor(86, 60, 20)};
  std::vector<Series> series;
  for (int section = 0; section < kSectionCount; ++section) {
    // A section's code is 1 shifted by its number: section 0 is code 1, section 4 is code 16.
    series.push_back({&curves.sectionDb[section], kColors[section], 1.8,
                      QStringLiteral("Section %1 (code %2)").arg(section).arg(1 << section)});
  }
  // withZero keeps the 0 dB line in view even when every change has the same sign.
  const Panel panel = FitPanel(area, series, true, QStringLiteral("Section change (dB)"));
  DrawGridAndAxes(painter, panel);
  painter.setClipRect(panel.area);
  for (const Series &one : series) DrawSeries(painter, panel, curves.mhz, one);
  painter.setClipping(false);
  DrawLegend(painter, panel, series);
}

}  // namespace

QImage DrawCalibrationPlot(const LevelCurves &curves, const QString &title) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(Font(kTitlePixels, true));
  painter.drawText(QRectF(0, 15, kWidth, 40), Qt::AlignCenter, title);
  // The title band, the margins and the gap are taken from the height first; the rest is split 62
  // to 38 between the panels.
  const double shared = kHeight - kTop - kBottom - kPanelGap;
  const double levelHeight = shared * kLevelPanelShare;
  const double width = kWidth - kLeft - kRight;
  DrawLevelPanel(painter, QRectF(kLeft, kTop, width, levelHeight), curves);
  DrawSectionPanel(
      painter, QRectF(kLeft, kTop + levelHeight + kPanelGap, width, shared - levelHeight), curves);
  return image;
}

}  // namespace varnel::cli
