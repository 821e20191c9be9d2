// number_arguments.h - frequencies, levels and step times typed on the command line. They are
// checked strictly here; a frequency is then converted by the window's own function, so that it
// reaches the instrument as the window's would, while a level is taken as typed, fraction and all
// (the window drops it), or refused where a sweep steps in whole dBm.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument_model.h"

namespace varnel::cli {

/// Frequencies the calibration covers: from 0 Hz up to, not including, the instrument's band top
/// (4415 MHz, where the level tables end: the last one's entry for 4410 MHz serves up to there).
inline constexpr std::int64_t kLowestFrequencyHz = 0;
inline constexpr std::int64_t kFrequencyLimitHz = InstrumentInUse().bandTopHz;

/// Those frequencies in words, for messages: "the calibrated range, 0 MHz to below 4415 MHz".
std::string CoveredRangeText();

/// True for a frequency the calibration covers.
bool FrequencyCovered(std::int64_t hz);

/// `text` as a message quotes it: whole when short, else its start and its length.
std::string ShownArgument(std::string_view text);

/// The start of a text of which only `text` was kept, as a message quotes it: "100;-5;xx...".
std::string ShownStart(std::string_view text);

/// A frequency in MHz ("100", "250.5", "250,5", "2.45e3") as whole Hz, the fraction of a Hz
/// dropped. Throws UsageError naming `what` when the text is not such a number or the frequency
/// lies outside 0 to below 4415 MHz.
std::int64_t FrequencyArgument(std::string_view what, std::string_view text);

/// A frequency step in MHz as whole Hz; throws UsageError unless it is a number of at least 1 Hz.
std::int64_t FrequencyStepArgument(std::string_view what, std::string_view text);

/// A level in dBm ("-10", "5", "-12.5") as given: the library asks the calibration for any
/// level. Throws UsageError naming `what` and the text when it is not such a number or has too
/// many digits to be held as one.
double LevelArgument(std::string_view what, std::string_view text);

/// A level in whole dBm, for the amplitude sweep, which steps in whole dBm as the window's does
/// ("-10", "-10.0"). Throws UsageError naming `what` and the text as typed when it is not a
/// level, has a fraction, or lies beyond the 32-bit range the sweep steps in.
std::int32_t WholeLevelArgument(std::string_view what, std::string_view text);

/// A level step in whole dBm, as WholeLevelArgument reads one; throws UsageError unless it is at
/// least 1 dBm.
std::int32_t LevelStepArgument(std::string_view what, std::string_view text);

/// The level of a text already checked as a level (blanks around it allowed: a sweep's Current
/// amplitude and a list file's level field may hold some), as given.
double CheckedLevelDbm(std::string_view text);

/// A step time in whole milliseconds (0 runs the ticks back to back, as the window's timer
/// does); throws UsageError unless it is a whole number, saying "too large" beyond 4294967295.
std::uint32_t StepTimeArgument(std::string_view text);

}  // namespace varnel::cli
