// The baud rates a link may be set to, for every tool that takes one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace t51::program::mcs51 {

// From 50 (the slowest rate serial ports name) to 12,000,000 (the fastest USB adapters).
// Anything else would be stored in the option text and fail only at the next connect, or
// wrap to a negative number there.
inline constexpr uint32_t kMinBaudRate = 50;
inline constexpr uint32_t kMaxBaudRate = 12000000;

constexpr bool isBaudRate(uint64_t rate) { return rate >= kMinBaudRate && rate <= kMaxBaudRate; }
bool parseBaudRate(std::string_view text, uint32_t &baud);
std::string baudRateRange(); // "50 to 12000000"

} // namespace t51::program::mcs51
