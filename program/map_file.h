// Label addresses from an SDCC linker map (NAME.map beside NAME.hex).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace t51::program {

using SymbolTable = std::map<std::string, uint32_t>;

struct MapSymbols {
    SymbolTable all;  // every label, code and data
    SymbolTable code; // the labels of code areas (lines marked C:)
};

// Lines such as "C:   00000062  _count_calls  calls" or "     00000008  _call_count  calls".
// An unreadable file gives empty tables.
MapSymbols readMapFile(const std::string &path);

// NAME.map for NAME.hex or NAME.ihx; empty when the file name has no such extension.
std::string mapFileFor(const std::string &hexPath);

} // namespace t51::program
