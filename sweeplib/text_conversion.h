// Conversions of the window's field texts into numbers, and of numbers into the texts the window
// shows. Texts are byte strings (UTF-8 from the window, ISO 8859-1 from a sweep list file): only
// ASCII characters ever belong to a number, so both read the same. Independent of the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sweeplib {

/** MHz text to whole Hz: ',' counts as '.', exponents e E d D, the product with 1e6 truncated
 *  toward zero; text without a leading number gives 0; beyond the int64 range saturates. */
int64_t FrequencyTextToHz(std::string_view text);

/** dBm text to whole dBm: a ',' ends the number, truncated toward zero; text without a leading
 *  number gives 0; beyond the int32 range saturates. */
int32_t AmplitudeTextToDbm(std::string_view text);

/** Reads a step time the way "%u" does (at most the first 63 characters): leading white space,
 *  an optional sign, decimal digits; a minus negates modulo 2^32; trailing text is ignored. A
 *  number beyond 32 bits gives 4294967295 whatever its sign (strtoul's saturation, where "%u"
 *  would keep only the low bits of an overflowed value).
 *  \returns nullopt when no digit follows. */
std::optional<uint32_t> ReadUnsignedText(std::string_view text);

/** "%u" of a step time. */
std::string FormatUnsigned(uint32_t value);

/** "%2f" of hz / 1e6: six decimals, a point, at least two characters ("101.000000"). */
std::string FormatFrequencyMhz(int64_t hz);

/** "%2d" of a level: right-aligned in at least two characters (" 5", "-25"). */
std::string FormatAmplitudeDbm(int32_t dbm);

}  // namespace sweeplib
