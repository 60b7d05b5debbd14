// The board names its SFRs in its own table; the classic ones must agree with the names and
// addresses the hosts show.
#include "program/mcs51/sfr.h"
#include "sim/cpu/core.h"
#include "sim/cpu/sfr_map.h"

#include <gtest/gtest.h>

#include <string>

namespace sim::test {
namespace {

TEST(SfrNames, TheClassicSetAgreesWithTheBoard)
{
    for (const auto &classic : t51::program::mcs51::sfr::kClassic) {
        const SfrDefinition *board = findSfr(classic.address);
        ASSERT_NE(board, nullptr) << classic.name;
        EXPECT_EQ(std::string(board->name), classic.name) << "at 0x" << std::hex << unsigned(classic.address);
    }
    EXPECT_EQ(t51::program::mcs51::sfr::kSp, sfr::SP);
    EXPECT_EQ(t51::program::mcs51::sfr::kPsw, sfr::PSW);
}

} // namespace
} // namespace sim::test
