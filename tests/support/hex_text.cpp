/*
 * Converts bytes to and from space-separated upper-case hex pairs.
 */
#include "hex_text.h"

#include <cstdio>
#include <sstream>

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

std::vector<std::uint8_t> Bytes(const std::string &hex) {
  std::istringstream in(hex);
  std::vector<std::uint8_t> bytes;
  unsigned value = 0;
  while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}
