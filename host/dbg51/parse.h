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

// "COM3" or "\\.\COM3" (any case) gives 3; anything else gives 0.
int comNumberOf(std::string name);

} // namespace t51::dbg51
