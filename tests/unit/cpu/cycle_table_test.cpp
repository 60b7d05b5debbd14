// The core keeps its own cycle table beside its compile-time dispatch; it must agree with
// the instruction set table that the disassembler and the trace read.
#include "program/disasm/opcode_table.h"
#include "sim/cpu/core.h"

#include <gtest/gtest.h>

namespace sim::test {
namespace {

TEST(CycleTable, AgreesWithTheOpcodeTable)
{
    for (unsigned op = 0; op < 256; ++op)
        EXPECT_EQ(kCycleTable[op], t51::program::disasm::kOpcodes[op].cycles) << "opcode 0x" << std::hex << op;
}

} // namespace
} // namespace sim::test
