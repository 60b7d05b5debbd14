// Reads an Intel HEX file into the ranges of a 64 KB code image, with every check done
// before anything is handed to the driver.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace t51::program {

struct CodeRange {
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
};

struct HexImage {
    std::vector<CodeRange> ranges; // ascending, neither touching nor overlapping
    uint32_t totalBytes() const;
};

struct HexError {
    std::string message; // names the file and the line, e.g. "prog.hex:3: bad checksum ..."
};

// Record types 00 (data), 01 (end of file), 02 and 04 (segment and linear base) and
// 03/05 (start address, ignored) are read; anything else is an error, and so are bad
// checksums, truncated or malformed lines, data past 64 KB and a missing end record.
// Where records overlap, the later one wins.
bool readIntelHex(std::istream &in, const std::string &name, HexImage &image, HexError &error);
bool readIntelHexFile(const std::string &path, HexImage &image, HexError &error);

} // namespace t51::program
