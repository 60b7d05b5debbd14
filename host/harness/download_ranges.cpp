#include "harness/download_ranges.h"

namespace t51::host {

void DownloadRanges::set(HexImage image) {
    image_ = std::move(image);
    records_.clear();
    const uint32_t total = image_.totalBytes();
    for (const CodeRange &r : image_.ranges)
        records_.push_back({r.start, static_cast<uint32_t>(r.bytes.size()), r.bytes.data(), total});
    records_.push_back({0, 0, nullptr, total});
}

void DownloadRanges::clear() { set(HexImage{}); }

const T51DownloadRange *DownloadRanges::next(const T51DownloadRange *previous) const {
    const T51DownloadRange *first = records_.data();
    const T51DownloadRange *last = first + records_.size() - 1; // the closing range
    if (previous == nullptr) return first;
    // Compared as numbers: the pointer may come from anywhere.
    const auto at = reinterpret_cast<uintptr_t>(previous);
    if (at < reinterpret_cast<uintptr_t>(first) || at >= reinterpret_cast<uintptr_t>(last)) return last;
    if ((at - reinterpret_cast<uintptr_t>(first)) % sizeof(T51DownloadRange) != 0) return last;
    return previous + 1;
}

} // namespace t51::host
