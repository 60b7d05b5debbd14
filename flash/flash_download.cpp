// Flash erase and download. The host offers the program as a list of ranges that the
// driver walks with HostService request 15; the user hears of it through progress
// displays and messages. Programming sends the 64 KB image in 128-byte blocks, leaving
// out the blank ones.
#include "flash/flash_download.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "state/driver_state.h"
#include "state/host_link.h"
#include "target_access/code_cache.h"
#include "tether51/host.h"

namespace t51 {
namespace {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kBlockSize = frame::kMaxData;
constexpr uint8_t kBlank = 0xFF;

// The range after `previous` (the first one for null); null once the list has ended,
// either with a range of length 0 or with a null answer.
const T51DownloadRange *nextRange(DriverState &s, const T51DownloadRange *previous) {
    const auto *range = reinterpret_cast<const T51DownloadRange *>(
        hostServiceRequest(s, T51_SERVICE_NEXT_RANGE, reinterpret_cast<uintptr_t>(previous)));
    return range && range->length != 0 ? range : nullptr;
}

// Share of the bytes walked so far. A host that gives a total of 0 gets a full bar
// rather than a division by zero; the product is formed in 64 bits so it cannot wrap.
int percentOf(uint32_t count, uint32_t total) {
    if (total == 0) return 100;
    const uint64_t percent = uint64_t{count} * 100u / total;
    return static_cast<int>(std::min<uint64_t>(percent, 100u));
}

// A range that offers a length but no bytes: it cannot be programmed, and is neither
// copied into the image nor counted.
bool hasNoData(const T51DownloadRange &range) { return range.data == nullptr; }

enum class RefusalText { Show, Quiet };

// One progress pass over the ranges, from the first range's share up to 100. Returns the
// number of bytes the ranges offer for programming. Nothing goes to the target.
uint32_t progressPass(DriverState &s, const char *label, RefusalText refusals) {
    progressStart(s, label);
    uint32_t count = 0;
    for (const T51DownloadRange *r = nextRange(s, nullptr); r; r = nextRange(s, r)) {
        if (hasNoData(*r)) {
            if (refusals == RefusalText::Show)
                outputText(s, "Flash Write Refused: the range at 0x%04X has no data; %u bytes not programmed.\n",
                           static_cast<unsigned>(r->start & 0xFFFFu), static_cast<unsigned>(r->length));
            continue;
        }
        count += r->length;
        progressSet(s, percentOf(count, r->total));
    }
    progressSet(s, 100);
    return count;
}

// Copies a range into the image at the offset in bits 0 to 15 of its start. A range that
// runs past the end of code memory is cut at 0xFFFF: its bytes beyond the 64 KB have no
// place on the target and must never land outside the image.
void copyIntoImage(uint8_t *image, const T51DownloadRange &range) {
    if (hasNoData(range)) return;
    const uint32_t offset = range.start & 0xFFFFu;
    const uint32_t length = std::min(range.length, kImageSize - offset);
    std::memcpy(image + offset, range.data, length);
}

bool isBlank(const uint8_t *block) {
    return std::all_of(block, block + kBlockSize, [](uint8_t b) { return b == kBlank; });
}

void reportFailure(DriverState &s, const ProgramResult &result) {
    if (result.outcome == ProgramOutcome::NoMemory)
        outputText(s, "Flash Write Failed: no memory for the flash image; nothing was programmed.\n");
    else
        outputText(s, "Flash Write Failed: the block at 0x%04X was not acknowledged (%s); it and the blocks after "
                   "it are not programmed.\n",
                   static_cast<unsigned>(result.failedBlock), describe(result.why));
}

} // namespace

void eraseFlash(DriverState &s) {
    s.flashMode = 1;
    outputText(s, "Flash Erase Done.\n");
    // Whatever the monitor does on the long wait, the code it holds may no longer be the
    // code the cache remembers.
    forgetCodeBytes(s, 0, kCodeSpaceBytes);
    s.link.sendLongWait();
}

// The texts say what happened: the write and verify texts come only after every block was
// acknowledged, and a block that was not ends the download with a text naming it.
void downloadFlash(DriverState &s) {
    const uint32_t written = progressPass(s, "Loading...", RefusalText::Show);
    const ProgramResult result = programFlashImage(s);
    if (result.outcome != ProgramOutcome::Programmed) {
        reportFailure(s, result);
        progressEnd(s);
        s.flashMode = 0;
        return;
    }
    outputText(s, "Flash Write Done: %d bytes programmed.\n", static_cast<int>(written));
    progressEnd(s);
    const uint32_t verified = progressPass(s, "Verifying...", RefusalText::Quiet);
    outputText(s, "Flash Verify Done: %d bytes programmed.\n", static_cast<int>(verified));
    progressEnd(s);
    s.flashMode = 0;
}

ProgramResult programFlashImage(DriverState &s) {
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageSize]);
    if (!image) return {ProgramOutcome::NoMemory, 0, LinkResult::ok()};
    std::fill_n(image.get(), kImageSize, kBlank);
    // In list order, so that where ranges overlap the later one wins.
    for (const T51DownloadRange *r = nextRange(s, nullptr); r; r = nextRange(s, r)) copyIntoImage(image.get(), *r);

    for (uint32_t offset = 0; offset < kImageSize; offset += kBlockSize) {
        const uint8_t *block = image.get() + offset;
        if (isBlank(block)) continue;
        // From here the target's bytes are the block's, or unknown if the write fails: the
        // cache must fetch them again either way.
        forgetCodeBytes(s, offset, kBlockSize);
        // An unacknowledged block ends programming; later blocks are not sent.
        if (const LinkResult why = s.link.writeMemory(block, offset, kBlockSize, MonitorSpace::Code); !why)
            return {ProgramOutcome::BlockRefused, offset, why};
    }
    return {ProgramOutcome::Programmed, 0, LinkResult::ok()};
}

} // namespace t51
