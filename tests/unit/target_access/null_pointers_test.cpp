// A careless host: every export that takes a pointer, handed null where it needs one.
// Each answers with its refusal or failure code, sends nothing and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "driver/requests.h"
#include "driver/options.h"
#include "target_access/breakpoints.h"
#include "target_access/code_cache.h"
#include "target_access/memory_access.h"
#include "target_access/register_file.h"
#include "target_access/register_view.h"
#include "tests/support/board_fixture.h"

namespace t51::test {
namespace {

constexpr uint32_t kNoCache = 0x80000000u;
constexpr uint32_t kMarked = 0xFF000100u; // carries an enabled breakpoint mark

class NullPointers : public BoardDriverTest {
protected:
    void SetUp() override {
        BoardDriverTest::SetUp();
        attachHostWindow();
        openBoard();
        resetCodeCache(driverState());
        *attributeWordFor(driverState(), kMarked) |= kAttrBreakEnabled;
        driverState().activeBreakpoints = 1;
        driverState().registers.acc = 0x42;
    }

public:
    T51AccessAddress record{0, 0xDEADBEEF};
    uint8_t buffer[8] = {};
    uint32_t address = kMarked;
    T51BreakpointRecord breakpoint{};
    uint8_t byte = 0x55;
};

struct Row {
    const char *what;
    std::function<uint64_t(NullPointers &)> call;
    uint64_t result;
    std::optional<uint32_t> errorAddress; // what AG_MemAcc leaves in the record; none: untouched
};

T51RegisterItem *item(const char *name) {
    for (int i = 0; i < 22; ++i)
        if (std::strcmp(registerItems()[i].itemName, name) == 0) return &registerItems()[i];
    return nullptr;
}

TEST_F(NullPointers, EveryExportRefusesAndSendsNothing) {
    const auto mem = [](uint32_t code, uint32_t at, bool noBuffer, bool noRecord, uint32_t length) {
        return [=](NullPointers &t) -> uint64_t {
            t.record.address = at;
            return memAccExport(code, noBuffer ? nullptr : t.buffer, noRecord ? nullptr : &t.record, length);
        };
    };
    const uint64_t noRecordPointer = 0;
    const Row rows[] = {
        {"MemAcc code read, no buffer", mem(T51_MEM_READ, 0xFF000200, true, false, 16), T51_READ_FAILED, 0xFF000200},
        {"MemAcc forced code read, no buffer", mem(T51_MEM_READ_CODE, 0x200, true, false, 16), T51_READ_FAILED, 0xFF000200},
        {"MemAcc direct read, no buffer", mem(T51_MEM_READ, 0xF01234C0, true, false, 4), T51_READ_FAILED, 0xF00000C0},
        {"MemAcc write, no data", mem(T51_MEM_WRITE, 0x01000010, true, false, 4), T51_WRITE_FAILED, 0x01000010},
        {"MemAcc write past one piece, no data", mem(T51_MEM_WRITE, 0x01000000, true, false, 300), T51_WRITE_FAILED, 0x01000000},
        {"MemAcc forced code write, no data", mem(T51_MEM_WRITE_CODE, 0x300, true, false, 2), T51_WRITE_FAILED, 0xFF000300},
        {"MemAcc read, no record", mem(T51_MEM_READ, 0, false, true, 4), T51_REFUSED, {}},
        {"MemAcc write, no record", mem(T51_MEM_WRITE, 0, false, true, 4), T51_REFUSED, {}},
        {"MemAcc code write, nothing at all", mem(T51_MEM_WRITE_CODE, 0, true, true, 4), T51_REFUSED, {}},
        {"MemAcc other code, no record", mem(9, 0, true, true, 4), T51_NOT_HANDLED, {}},
        {"MemAcc no buffer, length 0", mem(T51_MEM_READ, 0x01000010, true, false, 0), T51_DONE, 0},
        {"MemAtt code 2, no word", [](NullPointers &) -> uint64_t { return memAttExport(2, 0, nullptr); }, T51_REFUSED, {}},
        {"MemAtt code 1, no word", [](NullPointers &) -> uint64_t { return memAttExport(1, 0, nullptr); }, T51_NOT_HANDLED, {}},
        {"RegAcc read, no value", [](NullPointers &) -> uint64_t { return regAccExport(1, T51_REG_ACC, nullptr); }, T51_REFUSED, {}},
        {"RegAcc write, no value", [](NullPointers &) -> uint64_t { return regAccExport(2, T51_REG_PC, nullptr); }, T51_REFUSED, {}},
        {"RegAcc other code, no value", [](NullPointers &) -> uint64_t { return regAccExport(3, 0, nullptr); }, T51_NOT_HANDLED, {}},
        {"BpInfo query, no address", [](NullPointers &) -> uint64_t { return bpInfoExport(1, nullptr); }, kNoCache, {}},
        {"BpInfo add, no address", [](NullPointers &) -> uint64_t { return bpInfoExport(11, nullptr); }, kNoCache, {}},
        {"BpInfo remove, no address", [](NullPointers &) -> uint64_t { return bpInfoExport(10, nullptr); }, kNoCache, {}},
        {"BreakFunc set, no address", [](NullPointers &t) -> uint64_t {
             return reinterpret_cast<uintptr_t>(breakFuncExport(1, 0, nullptr, &t.breakpoint)); }, noRecordPointer, {}},
        {"BreakFunc clear, no address", [](NullPointers &t) -> uint64_t {
             return reinterpret_cast<uintptr_t>(breakFuncExport(2, 0, nullptr, &t.breakpoint)); }, noRecordPointer, {}},
        {"BreakFunc set, no record", [](NullPointers &t) -> uint64_t {
             return reinterpret_cast<uintptr_t>(breakFuncExport(1, 0, &t.address, nullptr)); }, noRecordPointer, {}},
        {"BreakFunc update, no record", [](NullPointers &t) -> uint64_t {
             return reinterpret_cast<uintptr_t>(breakFuncExport(4, 0, &t.address, nullptr)); }, noRecordPointer, {}},
        {"register view item request, no item", [](NullPointers &) -> uint64_t { return getRegisterItem(driverState(), nullptr, 0); }, 0, {}},
        {"register view setter, no item", [](NullPointers &t) -> uint64_t { return setRegisterItem(driverState(), nullptr, &t.byte); }, 0, {}},
        {"register view setter, no value", [](NullPointers &) -> uint64_t { return setRegisterItem(driverState(), item("A"), nullptr); }, 0, {}},
        {"Init menu table, no variable", [](NullPointers &) -> uint64_t { return initExport(T51_INIT_PERIPH_MENU, 0); }, 0, {}},
        {"Init update function, no variable", [](NullPointers &) -> uint64_t { return initExport(T51_INIT_PERIPH_UPDATE, 0); }, 0, {}},
        {"setup dialog, no record", [](NullPointers &) -> uint64_t { return uint32_t(dllZi3CapExport(1, nullptr)); }, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        record = {0, 0xDEADBEEF};
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(row.call(*this), row.result);
        EXPECT_EQ(record.errorAddress, row.errorAddress.value_or(0xDEADBEEF));
        EXPECT_TRUE(written().empty()) << "sent " << written().size() << " frames";
        EXPECT_EQ(*attributeWordFor(driverState(), kMarked), kAttrReset | kAttrBreakEnabled);
        EXPECT_EQ(driverState().activeBreakpoints, 1u);
        EXPECT_EQ(driverState().registers.acc, 0x42);
        EXPECT_EQ(buffer[0], 0xCC);
        clearWritten();
    }
}

// The requests that need no pointer still work without one.
TEST_F(NullPointers, RequestsThatNeedNoPointerStillWork) {
    EXPECT_EQ(bpInfoExport(6, nullptr), 0u) << "remove all walks the list, not the address";
    EXPECT_EQ(driverState().activeBreakpoints, 0u);
    EXPECT_EQ(breakFuncExport(5, 0, nullptr, nullptr), nullptr);
    uint32_t hostPc = 0;
    driverState().hostPcSlot = &hostPc;
    board().cpu().setPc(0x0456);
    EXPECT_EQ(getRegisterItem(driverState(), nullptr, T51_REGVIEW_REFRESH), 0xFF000456u);
    EXPECT_EQ(hostPc, 0xFF000456u);
    EXPECT_EQ(getRegisterItem(driverState(), nullptr, T51_REGVIEW_PROBE), T51_REGVIEW_PROBE);
}

} // namespace
} // namespace t51::test
