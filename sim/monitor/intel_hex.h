// Intel HEX images for the 64 KB code space (what SDCC writes as .ihx).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sim {

struct HexImage {
    struct Chunk {
        uint16_t address = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Chunk> chunks;
    size_t byteCount() const;
};

// Parses a whole image. Checks every record: the ':' mark, hex digits, the length against
// the record, the checksum, record types (data, end, and zero extended addresses), data that
// stays inside 64 KB, and a closing end record. On failure returns false and sets error to
// a text naming the line.
bool parseIntelHex(std::istream &in, HexImage &image, std::string &error);
bool loadIntelHexFile(const std::string &path, HexImage &image, std::string &error);

} // namespace sim
