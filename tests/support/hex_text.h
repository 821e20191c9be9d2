// hex_text.h - bytes as the tests write them: upper-case hex pairs separated by single spaces,
// as the virtual instrument's frame log and the scripted driver's transcript show them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// "41 15 C0" for the bytes 0x41 0x15 0xC0; "" for none.
std::string Hex(std::span<const std::uint8_t> bytes);

/// The bytes of hex pairs separated by white space ("41 15 C0"); reading stops at the first
/// word that is not hex.
std::vector<std::uint8_t> Bytes(const std::string &hex);
