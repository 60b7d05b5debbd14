// The special function registers every 8051 has: their direct addresses by name, the
// names as data for whoever shows an address (the disassembler, register views), and
// where a direct or bit address lands.
#pragma once

#include <array>
#include <cstdint>

namespace t51::program::mcs51::sfr {

inline constexpr uint8_t kP0 = 0x80;
inline constexpr uint8_t kSp = 0x81;
inline constexpr uint8_t kDpl = 0x82;
inline constexpr uint8_t kDph = 0x83;
inline constexpr uint8_t kPcon = 0x87;
inline constexpr uint8_t kTcon = 0x88;
inline constexpr uint8_t kTmod = 0x89;
inline constexpr uint8_t kTl0 = 0x8A;
inline constexpr uint8_t kTl1 = 0x8B;
inline constexpr uint8_t kTh0 = 0x8C;
inline constexpr uint8_t kTh1 = 0x8D;
inline constexpr uint8_t kP1 = 0x90;
inline constexpr uint8_t kScon = 0x98;
inline constexpr uint8_t kSbuf = 0x99;
inline constexpr uint8_t kP2 = 0xA0;
inline constexpr uint8_t kIe = 0xA8;
inline constexpr uint8_t kP3 = 0xB0;
inline constexpr uint8_t kIp = 0xB8;
inline constexpr uint8_t kPsw = 0xD0;
inline constexpr uint8_t kAcc = 0xE0;
inline constexpr uint8_t kB = 0xF0;

inline constexpr unsigned kPswCarryBit = 7; // CY, where a bit result and borrows land

// Direct addresses from 0x80 on are SFRs; below, internal RAM. An indirect address from
// 0x80 on reaches the upper RAM (idata) instead.
inline constexpr uint8_t kFirst = 0x80;
constexpr bool isSfr(uint32_t direct) { return direct >= kFirst; }
constexpr bool isUpperRam(uint32_t indirect) { return indirect >= kFirst; }

// Bit addresses below 0x80 are the bits of RAM bytes 0x20 to 0x2F; from 0x80 on they are
// the bits of the SFRs whose address ends in 0 or 8, bit 0 at the SFR's own address.
inline constexpr uint8_t kBitRam = 0x20;
constexpr bool isSfrBit(uint32_t bit) { return bit >= kFirst; }
constexpr uint32_t byteOfBit(uint32_t bit) { return isSfrBit(bit) ? bit & 0xF8 : kBitRam + bit / 8; }
constexpr unsigned bitInByte(uint32_t bit) { return bit & 7u; }

struct Named {
    uint8_t address;
    const char *name;
};

inline constexpr std::array<Named, 21> kClassic = {{
    {kP0, "P0"},     {kSp, "SP"},     {kDpl, "DPL"},   {kDph, "DPH"}, {kPcon, "PCON"}, {kTcon, "TCON"},
    {kTmod, "TMOD"}, {kTl0, "TL0"},   {kTl1, "TL1"},   {kTh0, "TH0"}, {kTh1, "TH1"},   {kP1, "P1"},
    {kScon, "SCON"}, {kSbuf, "SBUF"}, {kP2, "P2"},     {kIe, "IE"},   {kP3, "P3"},     {kIp, "IP"},
    {kPsw, "PSW"},   {kAcc, "ACC"},   {kB, "B"},
}};

// The classic name of the SFR at `address`, or null.
const char *classicName(uint8_t address);

} // namespace t51::program::mcs51::sfr
