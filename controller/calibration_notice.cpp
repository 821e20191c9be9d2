/*
 * Builds the splash notice from two fixed UTF-8 texts; the caller keeps the returned notice for as
 * long as it should stay up.
 */
#include "calibration_notice.h"

namespace {

const char kCalibrationNoticeTitle[] = "Quorvel: starting";
const char kCalibrationNoticeText[] =
    "Reading the calibration memory of the instrument (about 5 s)...";

}  // namespace

platform::SplashNotice ShowCalibrationNotice() {
  return platform::SplashNotice(QString::fromUtf8(kCalibrationNoticeTitle),
                                QString::fromUtf8(kCalibrationNoticeText));
}
