// The host harness's Intel HEX reader on any text: it must never crash, and what it accepts
// must be a sound image (ascending ranges inside 64 KB that neither touch nor overlap, none
// empty) that reads back the same when written out again as plain data records.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "program/intel_hex.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string writeHex(const t51::program::HexImage &image) {
    std::string out;
    char line[80];
    for (const t51::program::CodeRange &range : image.ranges) {
        for (size_t off = 0; off < range.bytes.size(); off += 16) {
            const size_t n = std::min<size_t>(16, range.bytes.size() - off);
            const uint32_t address = range.start + static_cast<uint32_t>(off);
            unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
            int at = std::snprintf(line, sizeof line, ":%02zX%04X00", n, static_cast<unsigned>(address));
            for (size_t i = 0; i < n; ++i) {
                sum += range.bytes[off + i];
                at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X", range.bytes[off + i]);
            }
            std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            out += line;
        }
    }
    return out + ":00000001FF\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    t51::program::HexImage image;
    t51::program::HexError error;
    if (!t51::program::readIntelHex(in, "fuzz.hex", image, error)) {
        check(!error.message.empty());
        return 0;
    }
    uint32_t end = 0, total = 0;
    for (size_t i = 0; i < image.ranges.size(); ++i) {
        const t51::program::CodeRange &r = image.ranges[i];
        check(!r.bytes.empty());
        check(i == 0 || r.start > end); // ascending, with a gap between ranges
        end = r.start + static_cast<uint32_t>(r.bytes.size());
        check(end <= 0x10000);
        total += static_cast<uint32_t>(r.bytes.size());
    }
    check(image.totalBytes() == total);

    std::istringstream back(writeHex(image));
    t51::program::HexImage again;
    check(t51::program::readIntelHex(back, "again.hex", again, error));
    check(again.ranges.size() == image.ranges.size());
    for (size_t i = 0; i < image.ranges.size(); ++i) {
        check(again.ranges[i].start == image.ranges[i].start);
        check(again.ranges[i].bytes == image.ranges[i].bytes);
    }
    return 0;
}
