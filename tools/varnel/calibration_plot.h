// calibration_plot.h - a picture of what the instrument can deliver, drawn with Qt's painter:
// output levels against frequency above, the sections' changes below.
#pragma once

#include <QImage>
#include <QString>

#include "level_curves.h"

namespace varnel::cli {

/// The plot of `curves` under the heading `title`. Needs a QGuiApplication (for the fonts).
QImage DrawCalibrationPlot(const LevelCurves &curves, const QString &title);

}  // namespace varnel::cli
