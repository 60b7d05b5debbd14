// The core keeps its own cycle table beside its compile-time dispatch; it must agree with
// the 8051's instruction set table that the disassembler and the trace read.
#include "program/mcs51/opcodes.h"
#include "sim/cpu/core.h"

#include <gtest/gtest.h>

namespace sim::test {
namespace {

TEST(CycleTable, AgreesWithTheOpcodeTable)
{
    for (unsigned op = 0; op < 256; ++op)
        EXPECT_EQ(kCycleTable[op], t51::program::mcs51::kOpcodes[op].cycles) << "opcode 0x" << std::hex << op;
}

} // namespace
} // namespace sim::test
