// The host's download ranges: the program image the driver walks with HostService 15.
#pragma once

#include <vector>

#include "program/intel_hex.h"
#include "tether51/host.h"

namespace t51::host {
using program::HexImage;
using program::CodeRange;

class DownloadRanges {
public:
    // Keeps the image's bytes and builds the range records, closed by one of length 0.
    void set(HexImage image);
    void clear();
    bool empty() const { return image_.ranges.empty(); }

    // Request 15: null gives the first range; a range gives the one after it. Anything
    // that is not one of ours, and the closing range, give the closing range again, so a
    // walk always ends.
    const T51DownloadRange *next(const T51DownloadRange *previous) const;

private:
    HexImage image_;
    std::vector<T51DownloadRange> records_ = std::vector<T51DownloadRange>(1);
};

} // namespace t51::host
