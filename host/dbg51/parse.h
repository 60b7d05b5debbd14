// Reading what the user typed: numbers, memory locations, words.
#pragma once

#include <cstdint>
#include <string>

#include "harness/memory_location.h"
#include "program/map_file.h"
#include "program/mcs51/baud.h"
#include "program/mcs51/number.h"
#include "session/board.h"
#include "session/text.h"

namespace t51::dbg51 {

using program::mcs51::baudRateRange;
using program::mcs51::parseBaudRate;
using program::mcs51::parseNumber;
using session::comNumberOf;
using session::lowerCase;
using session::restAfterWords;
using session::splitWords;
using Location = host::MemoryLocation;
using SymbolTable = program::SymbolTable;
using host::formatLocation;
using host::spaceSize;

// "[C:|X:|D:|I:]NUMBER-or-LABEL"; labels come from `symbols`.
inline bool parseLocation(const std::string &text, uint8_t defaultClass, const SymbolTable &symbols,
                          Location &location, std::string &error) {
    return host::parseLocation(text, defaultClass, &symbols, location, error);
}

} // namespace t51::dbg51
