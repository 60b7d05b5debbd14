// Reading what the user typed: numbers, memory locations, words.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "program/map_file.h"

namespace t51::dbg51 {

// Decimal, or hexadecimal with 0x; at most 32 bits. Nothing may follow the digits.
bool parseNumber(const std::string &text, uint32_t &value);

// A place in target memory: a class tag and an offset within that class.
struct Location {
    uint8_t memoryClass = 0;
    uint32_t offset = 0;
    uint32_t hostAddress() const { return static_cast<uint32_t>(memoryClass) << 24 | offset; }
};

using SymbolTable = program::SymbolTable;

// "[C:|X:|D:|I:]NUMBER-or-LABEL". Without a prefix the location is in `defaultClass`.
// Labels come from `symbols`. The offset must lie in its space (64 KB for code and
// external data, 256 bytes for direct and indirect data). On failure `error` says why.
bool parseLocation(const std::string &text, uint8_t defaultClass, const SymbolTable &symbols, Location &location,
                   std::string &error);

// The size of a class's space, and its prefix letter.
uint32_t spaceSize(uint8_t memoryClass);
char classLetter(uint8_t memoryClass);
// "C:0x0123" or "D:0x81".
std::string formatLocation(uint32_t hostAddress);

// Splits at white space.
std::vector<std::string> splitWords(const std::string &line);
// The text after the first `count` words, with the blanks around it taken off.
std::string restAfterWords(const std::string &line, size_t count);

std::string lowerCase(std::string text);

// A baud rate a serial port can run at: from 50 (the slowest rate serial ports name) to
// 12,000,000 (the fastest USB adapters). Anything else would be stored in the option
// text and fail only at the next connect, or wrap to a negative number there.
inline constexpr uint32_t kMinBaudRate = 50;
inline constexpr uint32_t kMaxBaudRate = 12000000;
bool parseBaudRate(const std::string &text, uint32_t &baud);
std::string baudRateRange(); // "50 to 12000000"

// "COM3" or "\\.\COM3" (any case) gives 3; anything else gives 0.
int comNumberOf(std::string name);

} // namespace t51::dbg51
