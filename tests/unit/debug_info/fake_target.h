// A target for the evaluator's tests: each memory space an array, r0-r7 in bank 1, a
// frame pointer, registers a frame may declare unknown, and counts of every access (so a
// test can show that working out a type reads nothing).
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "program/debug_info/expression.h"

namespace t51::program::debug {

class FakeTarget : public TargetAccess {
public:
    std::array<uint8_t, 256> data{}, sfr{}, idata{};
    std::vector<uint8_t> xdata = std::vector<uint8_t>(0x10000), code = std::vector<uint8_t>(0x10000);
    uint8_t bp = 0x60;
    std::set<std::string> unknownRegisters;
    size_t reads = 0, bytesRead = 0, writes = 0, registerReads = 0, registerWrites = 0, framePointerReads = 0;

    uint8_t *at(Space space, uint32_t address) {
        address &= 0xFFFF;
        switch (space) {
        case Space::Code: return &code[address];
        case Space::Xdata: return &xdata[address];
        case Space::Pdata: return &xdata[0x0100 | (address & 0xFF)]; // page 1, as P2 would say
        case Space::Idata: return address < 0x80 ? &data[address] : &idata[address & 0xFF];
        case Space::Sfr: return &sfr[address & 0xFF];
        default: return address < 0x80 ? &data[address] : &sfr[address & 0xFF];
        }
    }
    bool read(Space space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &) override {
        ++reads;
        bytesRead += count;
        for (uint32_t i = 0; i < count; ++i) bytes[i] = *at(space, address + i);
        return true;
    }
    bool write(Space space, uint32_t address, const uint8_t *bytes, uint32_t count, std::string &error) override {
        if (space == Space::Code) return error = "code", false;
        ++writes;
        for (uint32_t i = 0; i < count; ++i) *at(space, address + i) = bytes[i];
        return true;
    }
    bool readRegister(const std::string &name, uint8_t &value, std::string &) override {
        ++registerReads;
        value = data[8 + (name[1] - '0')]; // bank 1
        return true;
    }
    bool writeRegister(const std::string &name, uint8_t value, std::string &) override {
        ++registerWrites;
        data[8 + (name[1] - '0')] = value;
        return true;
    }
    bool framePointer(uint8_t &value, std::string &) override {
        ++framePointerReads;
        value = bp;
        return true;
    }
    bool registerKnown(const std::string &name) const override { return unknownRegisters.count(name) == 0; }
};

} // namespace t51::program::debug
