// Shared helpers of the core's tests: a machine state that can be applied to a core and
// checked against it, field by field (only the fields a case names).
#pragma once

#include "sim/cpu/cpu51.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim::test {

struct Poke {
    unsigned address;
    uint8_t value;
};

struct State {
    // Default initializers let the tables name only the fields a case needs.
    std::optional<uint8_t> a{}, b{}, psw{}, sp{};
    std::optional<uint16_t> dptr{}, pc{};
    std::vector<Poke> reg{};      // R0-R7 of the bank that PSW selects
    std::vector<Poke> direct{};   // direct space: RAM below 0x80, SFRs from 0x80
    std::vector<Poke> indirect{}; // internal RAM, all 256 bytes
    std::vector<Poke> xram{};
    std::vector<Poke> code{};
};

inline constexpr uint16_t kOrigin = 0x0100;

inline void load(Cpu51 &cpu, uint16_t origin, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        cpu.setCode(static_cast<uint16_t>(origin + i), bytes[i]);
    cpu.setPc(origin);
}

inline void apply(Cpu51 &cpu, const State &s)
{
    if (s.a)
        cpu.setDirect(0xE0, *s.a);
    if (s.psw)
        cpu.setDirect(0xD0, *s.psw);
    if (s.b)
        cpu.setDirect(0xF0, *s.b);
    if (s.sp)
        cpu.setDirect(0x81, *s.sp);
    if (s.dptr) {
        cpu.setDirect(0x82, static_cast<uint8_t>(*s.dptr));
        cpu.setDirect(0x83, static_cast<uint8_t>(*s.dptr >> 8));
    }
    for (const Poke &p : s.reg)
        cpu.setIndirect(static_cast<uint8_t>((cpu.psw() & 0x18) + p.address), p.value);
    for (const Poke &p : s.direct)
        cpu.setDirect(static_cast<uint8_t>(p.address), p.value);
    for (const Poke &p : s.indirect)
        cpu.setIndirect(static_cast<uint8_t>(p.address), p.value);
    for (const Poke &p : s.xram)
        cpu.setExternal(static_cast<uint16_t>(p.address), p.value);
    for (const Poke &p : s.code)
        cpu.setCode(static_cast<uint16_t>(p.address), p.value);
}

inline void expectState(const Cpu51 &cpu, const State &s)
{
    if (s.a) {
        EXPECT_EQ(cpu.acc(), *s.a) << "A";
    }
    if (s.b) {
        EXPECT_EQ(cpu.b(), *s.b) << "B";
    }
    if (s.psw) {
        EXPECT_EQ(cpu.psw(), *s.psw) << "PSW";
    }
    if (s.sp) {
        EXPECT_EQ(cpu.sp(), *s.sp) << "SP";
    }
    if (s.dptr) {
        EXPECT_EQ(cpu.dptr(), *s.dptr) << "DPTR";
    }
    if (s.pc) {
        EXPECT_EQ(cpu.pc(), *s.pc) << "PC";
    }
    for (const Poke &p : s.reg)
        EXPECT_EQ(cpu.reg(p.address), p.value) << "R" << p.address;
    for (const Poke &p : s.direct)
        EXPECT_EQ(cpu.direct(static_cast<uint8_t>(p.address)), p.value) << "direct 0x" << std::hex << p.address;
    for (const Poke &p : s.indirect)
        EXPECT_EQ(cpu.indirect(static_cast<uint8_t>(p.address)), p.value) << "indirect 0x" << std::hex << p.address;
    for (const Poke &p : s.xram)
        EXPECT_EQ(cpu.external(static_cast<uint16_t>(p.address)), p.value) << "xram 0x" << std::hex << p.address;
}

} // namespace sim::test
