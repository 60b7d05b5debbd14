// The monitor link's time-outs at the line's rate, in one place. A byte on the line is ten
// bits (8N1). The reads wait 10 ms per byte asked for, which is a byte's own time at 1000
// baud: on a slower line a byte could not arrive within its share, so the share grows to
// a byte's time there.
//
// A read's time counts from the moment it starts, and a POSIX write returns as soon as the
// bytes are queued: the reply's wait starts while the request is still crossing the line.
// At 115200 baud the longest request (a 128-byte block) takes 12 ms, well inside the
// reply's wait; at 1200 baud it takes 1.1 s, longer than the whole wait for an
// acknowledgement. So an exchange gets one more read call for each whole read call's
// worth of time its request spends on the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace t51::link {

inline constexpr uint32_t kReadMsPerByte = 10;
inline constexpr uint32_t kBitsPerByte = 10;

// A byte's time on the line in ms, rounded up; a rate of 0 (no rate set) counts as fast.
constexpr uint32_t byteMs(uint32_t baud) {
    return baud == 0 ? 0 : static_cast<uint32_t>((kBitsPerByte * 1000ull + baud - 1) / baud);
}

// The read time-out's multiplier: ms per byte asked for.
constexpr uint32_t readMsPerByte(uint32_t baud) { return std::max(kReadMsPerByte, byteMs(baud)); }

// The read calls an exchange gets beyond its own count while its request of `requestBytes`
// crosses the line, for a reply of `replyBytes`.
constexpr int requestCrossingCalls(uint32_t baud, size_t requestBytes, size_t replyBytes) {
    if (baud == 0 || replyBytes == 0) return 0;
    const uint64_t crossingMs = (uint64_t{requestBytes} * kBitsPerByte * 1000 + baud - 1) / baud;
    return static_cast<int>(crossingMs / (uint64_t{readMsPerByte(baud)} * replyBytes));
}

} // namespace t51::link
