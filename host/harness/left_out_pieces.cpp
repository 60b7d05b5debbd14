#include "harness/left_out_pieces.h"

#include <algorithm>

namespace t51::host {

namespace {
constexpr uint32_t kCodeBytes = 0x10000;
constexpr uint8_t kBlank = 0xFF;
} // namespace

std::vector<program::CodeRange> leftOutPieces(const program::HexImage &image) {
    // As the driver builds it: 0xFF where no range is, the later range winning an overlap.
    std::vector<uint8_t> bytes(kCodeBytes, kBlank);
    std::vector<bool> meant(kCodeBytes, false);
    for (const program::CodeRange &r : image.ranges)
        for (size_t i = 0; i < r.bytes.size() && r.start + i < kCodeBytes; ++i) {
            bytes[r.start + i] = r.bytes[i];
            meant[r.start + i] = true;
        }
    std::vector<program::CodeRange> pieces;
    for (uint32_t block = 0; block < kCodeBytes; block += kProgramBlockBytes) {
        const auto first = bytes.begin() + block;
        if (!std::all_of(first, first + kProgramBlockBytes, [](uint8_t b) { return b == kBlank; })) continue;
        for (uint32_t at = block; at < block + kProgramBlockBytes; ++at) {
            if (!meant[at]) continue;
            if (pieces.empty() || pieces.back().start + pieces.back().bytes.size() != at) pieces.push_back({at, {}});
            pieces.back().bytes.push_back(kBlank);
        }
    }
    return pieces;
}

} // namespace t51::host
