// text_format.h - printf-style formatting into a std::string (the compiler checks the format).
#pragma once

#include <string>

namespace sweeplib {

/// The text printf would print for `format` and its arguments, in the "C" locale's notation.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sweeplib
