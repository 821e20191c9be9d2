/*
 * Formats printf-style arguments into a std::string in two passes: it measures the length, then
 * writes into a string of exactly that size.
 */
#include "text_format.h"

#include <cstdarg>
#include <cstdio>

namespace sweeplib {

std::string Format(const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The first vsnprintf consumes `arguments`, so the second pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed is one more than the length, leaving room for the terminating NUL that
  // vsnprintf writes. A negative length gives an empty string.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace sweeplib
