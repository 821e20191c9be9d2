// tone_text.h - how the tool prints a tone it set or planned, and a level no code reaches.
#pragma once

#include <string>

#include "level_prediction.h"

namespace varnel::cli {

/// A level with two decimals ("-4.69").
std::string FormatDbm(double value);
/// A level as given, in the shortest text that reads back as it ("-12.5", "-10").
std::string FormatLevel(double value);
/// A level change with two decimals and its sign ("+0.31", "-1.00").
std::string FormatDb(double value);

/// One line for a tone as sent: "100.000000 MHz  -5 dBm  code 14  predicted -4.69 dBm".
std::string DescribeTone(const sweeplib::LevelPrediction &prediction);

/// What a user is warned of when the tone's level is not reached: "no attenuator code comes
/// within 0.5 dB of -40 dBm at 10.000000 MHz; the nearest predicted level is -26.00 dBm."
std::string MissedLevelText(const sweeplib::LevelPrediction &prediction);

}  // namespace varnel::cli
