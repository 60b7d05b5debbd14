// Reading what the user typed: numbers, memory locations, words.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness/memory_location.h"
#include "program/map_file.h"
#include "program/mcs51/baud.h"
#include "program/mcs51/number.h"

namespace t51::dbg51 {

using program::mcs51::parseNumber;
using Location = host::MemoryLocation;
using SymbolTable = program::SymbolTable;
using host::formatLocation;
using host::spaceSize;

// "[C:|X:|D:|I:]NUMBER-or-LABEL"; labels come from `symbols`.
inline bool parseLocation(const std::string &text, uint8_t defaultClass, const SymbolTable &symbols,
                          Location &location, std::string &error) {
    return host::parseLocation(text, defaultClass, &symbols, location, error);
}

// Splits at white space.
std::vector<std::string> splitWords(const std::string &line);
// The text after the first `count` words, with the blanks around it taken off.
std::string restAfterWords(const std::string &line, size_t count);

std::string lowerCase(std::string text);

using program::mcs51::baudRateRange;
using program::mcs51::parseBaudRate;

// "COM3" or "\\.\COM3" (any case) gives 3; anything else gives 0.
int comNumberOf(std::string name);

} // namespace t51::dbg51
