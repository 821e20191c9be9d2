// The notice shown while the calibration memory is read: at start, and when the window reconnects
// to an instrument that came back.
#pragma once

#include "splash_notice.h"

/** Puts the notice on the screen and returns once it is shown; it goes when the result does. */
platform::SplashNotice ShowCalibrationNotice();
