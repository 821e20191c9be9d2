// varnel cal plot: a picture of the levels the calibration gives, for an RF engineer.
#include <QGuiApplication>
#include <cstdio>
#include <optional>

#include "calibration_plot.h"
#include "command.h"
#include "errors.h"
#include "level_curves.h"
#include "linked_instrument.h"
#include "output_path.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kPlotOptions[] = {kImageOption};

bool NamesPng(const std::string &path) {
  return QString::fromStdString(path).endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

/// Qt's own warnings (a missing runtime folder and the like) say nothing about the plot.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "varnel cal plot: %s\n", message.toLocal8Bit().constData());
  }
}

/// Draws and saves the plot; the fonts need a QGuiApplication, which never shows a window.
void SavePlot(const LevelCurves &curves, const QString &title, const std::string &path) {
  // Off screen whatever the environment says: the tool must also draw where there is no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(KeepSeriousMessages);
  int argc = 1;
  char name[] = "varnel";
  char *argv[] = {name, nullptr};
  const QGuiApplication application(argc, argv);
  if (!DrawCalibrationPlot(curves, title).save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
    throw CommandError("cannot write the picture to " + path + ".");
  }
}

int RunCalPlot(const Arguments &arguments) {
  const std::string path = arguments.positionals()[0];
  if (!NamesPng(path)) {
    throw UsageError("the picture is written as PNG only; name it FILE.png (" + path + ").");
  }
  const std::optional<std::string> imagePath = arguments.Value("image");
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  RequireWritablePath(path);
  InstrumentLink link;
  const LevelCurves curves = SampleLevelCurves(PrepareCalibration(link, saved, false));
  const QString source = imagePath ? QString::fromLocal8Bit(imagePath->c_str())
                                   : QStringLiteral("the instrument's calibration memory");
  SavePlot(curves, QStringLiteral("Output level against frequency, from %1").arg(source), path);
  return kExitOk;
}

}  // namespace

const Command kCalPlotCommand{
    .name = "cal plot",
    .synopsis = "OUT.png [--image FILE]",
    .summary = "draw the levels the calibration gives (PNG only)",
    .details =
        "Draws, from 0 to 4410 MHz, the output level with no attenuator section switched in,\n"
        "the lowest and highest levels that the 32 attenuator codes give (shaded between: what\n"
        "the instrument can deliver), and below, each section's change of level in dB. The\n"
        "levels are predicted as the library predicts them when it chooses a code. PNG only.\n",
    .footer = kImageHelp,
    .options = kPlotOptions,
    .minPositionals = 1,
    .maxPositionals = 1,
    .run = RunCalPlot,
};

}  // namespace varnel::cli
