// AG_MemAcc against the board: which frames go out for each class, the code cache in front
// of code reads, refusals, and what the host gets back when the monitor fails (the scripted
// port in front of the board, silent where the case says).
#include <gtest/gtest.h>

#include <numeric>

#include "target_access/code_cache.h"
#include "target_access/memory_access.h"
#include "tests/support/board_fixture.h"

namespace t51::test {
namespace {

constexpr uint8_t kRead = 0x04;
constexpr uint8_t kWrite = 0x02;

struct Sent {
    uint8_t space;
    uint16_t address;
    uint8_t length;
    bool operator==(const Sent &) const = default;
};

class MemAcc : public BoardDriverTest {
protected:
    void SetUp() override {
        BoardDriverTest::SetUp();
        attachHostWindow();
        openBoard();
        resetCodeCache(driverState());
        for (uint32_t i = 0; i < 0x10000; ++i) {
            board().cpu().setCode(static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + 1));
            board().cpu().setExternal(static_cast<uint16_t>(i), static_cast<uint8_t>(i ^ 0x5A));
        }
    }
    uint8_t codeAt(uint16_t address) { return board().cpu().code(address); }
    Bytes code(uint16_t from, size_t n) {
        Bytes out;
        for (size_t i = 0; i < n; ++i) out.push_back(codeAt(static_cast<uint16_t>(from + i)));
        return out;
    }
    Bytes xdata(uint16_t from, size_t n) {
        Bytes out;
        for (size_t i = 0; i < n; ++i) out.push_back(board().cpu().external(static_cast<uint16_t>(from + i)));
        return out;
    }

    uint32_t access(uint32_t code, uint32_t address, uint8_t *buffer, uint32_t length) {
        record.address = address;
        return memAccExport(code, buffer, &record, length);
    }

    std::vector<Sent> sent(uint8_t command) const {
        std::vector<Sent> out;
        for (const SentRequest &r : sentOf(command)) out.push_back({r.space, r.address, r.length});
        return out;
    }

    T51AccessAddress record{0, 0xDEADBEEF};
};

TEST_F(MemAcc, ZeroLengthSucceedsWithoutTraffic) {
    uint8_t buffer[1] = {0x77};
    EXPECT_EQ(access(T51_MEM_READ, 0x01000000, buffer, 0), T51_DONE);
    EXPECT_EQ(record.errorAddress, 0u);
    EXPECT_TRUE(written().empty());
}

TEST_F(MemAcc, ExternalDataGoesInPiecesOf128) {
    std::vector<uint8_t> buffer(300);
    ASSERT_EQ(access(T51_MEM_READ, 0x01000000, buffer.data(), 300), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{2, 0x0000, 128}, {2, 0x0080, 128}, {2, 0x0100, 44}}));
    EXPECT_EQ(buffer, xdata(0x0000, 300));

    clearWritten();
    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), uint8_t{0});
    ASSERT_EQ(access(T51_MEM_WRITE, 0x01001000, data.data(), 300), T51_DONE);
    EXPECT_EQ(sent(kWrite), (std::vector<Sent>{{2, 0x1000, 128}, {2, 0x1080, 128}, {2, 0x1100, 44}}));
    EXPECT_EQ(data, xdata(0x1000, 300));
}

TEST_F(MemAcc, StepsNeverCarryIntoTheClassTag) {
    // Offsets with bits 16 to 23 set: stepping on must not turn 0x01 into 0x02, which would
    // skip the rest of the request and still report success.
    std::vector<uint8_t> buffer(300, 0xCC);
    ASSERT_EQ(access(T51_MEM_READ, 0x01FFFF80, buffer.data(), 300), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{2, 0xFF80, 128}, {2, 0x0000, 128}, {2, 0x0080, 44}}));
    EXPECT_EQ(buffer[299], board().cpu().external(0x00AB));
}

TEST_F(MemAcc, DirectDataStopsAtTheEndOfItsSpace) {
    std::vector<uint8_t> buffer(128, 0xEE);
    ASSERT_EQ(access(T51_MEM_READ, 0xF00000C0, buffer.data(), 128), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{4, 0xC0, 64}}));
    for (size_t i = 64; i < 128; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " lies past 0xFF";
}

TEST_F(MemAcc, InternalSpacesWrapAndDropOffsetBits8To23) {
    std::vector<uint8_t> buffer(384);
    ASSERT_EQ(access(T51_MEM_READ, 0xF0000000, buffer.data(), 384), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{4, 0x00, 128}, {4, 0x80, 128}, {4, 0x00, 128}}));

    clearWritten();
    board().cpu().setIndirect(0x56, 0x11);
    uint8_t four[4] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xF3123456, four, 4), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{1, 0x56, 4}}));
    EXPECT_EQ(four[0], 0x11);
}

TEST_F(MemAcc, CodeReadsFetch64BytesFromTheRequestedAddressThenHitTheCache) {
    uint8_t buffer[16] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000100, buffer, 16), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0x100, 64}}));
    EXPECT_EQ(Bytes(buffer, buffer + 16), code(0x100, 16));

    clearWritten();
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000120, buffer, 16), T51_DONE);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(Bytes(buffer, buffer + 16), code(0x120, 16));

    // Unaligned start: the fetch starts where the host asked, not on a boundary.
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000203, buffer, 3), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0x203, 64}}));

    clearWritten();
    std::vector<uint8_t> hundred(100);
    ASSERT_EQ(access(T51_MEM_READ, 0xFF004000, hundred.data(), 100), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0x4000, 100}}));
}

TEST_F(MemAcc, ReadAheadStopsAtTheTopOfCode) {
    uint8_t buffer[16] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF00FFE0, buffer, 16), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0xFFE0, 32}}));
    clearWritten();
    ASSERT_EQ(access(T51_MEM_READ, 0xFF00FFF0, buffer, 16), T51_DONE);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(buffer[15], codeAt(0xFFFF));

    // A request that itself runs past 0xFFFF is sent whole; the cache wraps with it. The
    // board refuses a read past the top of its space, so this reply is scripted.
    resetCodeCache(driverState());
    openBoardBehindScript();
    port->responder = [](std::span<const uint8_t>) { return dataReply({0xF1, 0xF2, 0xF3, 0xF4}); };
    ASSERT_EQ(access(T51_MEM_READ, 0xFF00FFFE, buffer, 4), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0xFFFE, 4}}));
    EXPECT_EQ(buffer[2], 0xF3);
    clearWritten();
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000000, buffer, 2), T51_DONE);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(buffer[0], 0xF3) << "served from the wrapped cache";
}

TEST_F(MemAcc, CodeClassIsForcedByCodes3And4Only) {
    uint8_t buffer[4] = {0x66, 0x66, 0x66, 0x66};
    EXPECT_EQ(access(T51_MEM_READ, 0x00000123, buffer, 4), T51_DONE) << "class 0x00 is no memory: nothing to read";
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(buffer[0], 0x66);
    EXPECT_EQ(record.errorAddress, 0u);

    ASSERT_EQ(access(T51_MEM_READ_CODE | 0xABCD0000, 0x00000123, buffer, 4), T51_DONE);
    EXPECT_EQ(sent(kRead), (std::vector<Sent>{{5, 0x123, 64}}));
    EXPECT_EQ(buffer[0], codeAt(0x123));

    const uint8_t patch[2] = {0xA5, 0x5A};
    ASSERT_EQ(access(T51_MEM_WRITE_CODE, 0x00000400, const_cast<uint8_t *>(patch), 2), T51_DONE);
    EXPECT_EQ(sent(kWrite), (std::vector<Sent>{{5, 0x400, 2}}));
    EXPECT_EQ(codeAt(0x400), 0xA5);
    EXPECT_EQ(codeAt(0x401), 0x5A);
}

TEST_F(MemAcc, CodeWritesGoThroughToTheCacheOnlyWhenAcknowledged) {
    openBoardBehindScript();
    uint8_t patch[3] = {0x01, 0x02, 0x03};
    ASSERT_EQ(access(T51_MEM_WRITE, 0xFF000800, patch, 3), T51_DONE);
    clearWritten();
    uint8_t back[3] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000800, back, 3), T51_DONE);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(Bytes(back, back + 3), Bytes(patch, patch + 3));

    silentFor = [](const SentRequest &r) { return r.command == kWrite; };
    uint8_t other[3] = {0xF1, 0xF2, 0xF3};
    EXPECT_EQ(access(T51_MEM_WRITE, 0xFF000800, other, 3), T51_WRITE_FAILED);
    EXPECT_EQ(record.errorAddress, 0xFF000800u);
    clearWritten();
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000800, back, 3), T51_DONE);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(Bytes(back, back + 3), Bytes(patch, patch + 3)) << "a failed write must not touch the cache";

    // A write to uncached code does not make its neighbours cached.
    EXPECT_EQ(*attributeWordFor(driverState(), 0x803) & kAttrCached, 0);
}

TEST_F(MemAcc, WritesToInternalSpacesInvalidateTheRegisters) {
    openBoardBehindScript();
    uint8_t one[1] = {0x42};
    const struct {
        uint32_t address;
        bool monitorAnswers;
        bool validAfter;
    } cases[] = {
        {0xF0000010, true, false}, {0xF3000090, true, false}, {0xF0000010, false, false},
        {0x01000010, true, true},  {0xFF000010, true, true},
    };
    for (const auto &c : cases) {
        driverState().registersValid = 1;
        silentFor = [&c](const SentRequest &) { return !c.monitorAnswers; };
        access(T51_MEM_WRITE, c.address, one, 1);
        EXPECT_EQ(driverState().registersValid.load(), c.validAfter ? 1 : 0) << std::hex << c.address;
    }
    driverState().registersValid = 1;
    silentFor = nullptr;
    access(T51_MEM_READ, 0xF0000010, one, 1);
    EXPECT_EQ(driverState().registersValid.load(), 1) << "a read changes no register";
}

TEST_F(MemAcc, RefusalsAndUnservedClassesSendNothing) {
    uint8_t buffer[8] = {};
    for (uint32_t code : {1u, 2u, 3u, 4u, 9u}) {
        driverState().executing = 1;
        EXPECT_EQ(access(code, 0x01000000, buffer, 8), T51_REFUSED);
        driverState().executing = 0;
        driverState().connected = 0;
        EXPECT_EQ(access(code, 0x01000000, buffer, 8), T51_REFUSED);
        driverState().connected = 1;
        driverState().hostWindow = nullptr;
        EXPECT_EQ(access(code, 0x01000000, buffer, 8), T51_REFUSED);
        attachHostWindow();
    }
    EXPECT_EQ(record.errorAddress, 0xDEADBEEFu) << "a refusal writes no error address";
    EXPECT_TRUE(window.messages.empty()) << "a refusal does not run the link check";

    EXPECT_EQ(access(7, 0x01000000, buffer, 8), T51_NOT_HANDLED);
    EXPECT_EQ(record.errorAddress, 0xDEADBEEFu);

    // Memory no monitor space holds, which a host may poll: a read is answered as done with
    // nothing read (the buffer as it was); a write wrote nothing and fails at its address.
    // Nothing is sent either way.
    for (uint32_t address : {0x00000010u, 0x02000010u, 0xF1000010u, 0xFE000010u}) {
        SCOPED_TRACE(address);
        std::fill_n(buffer, 8, 0x77);
        EXPECT_EQ(access(T51_MEM_READ, address, buffer, 8), T51_DONE);
        EXPECT_EQ(record.errorAddress, 0u);
        EXPECT_EQ(buffer[0], 0x77);
        EXPECT_EQ(buffer[7], 0x77);
        record.errorAddress = 0xDEADBEEF;
        EXPECT_EQ(access(T51_MEM_WRITE, address, buffer, 8), T51_WRITE_FAILED);
        EXPECT_EQ(record.errorAddress, address);
        EXPECT_EQ(access(T51_MEM_WRITE, address, buffer, 0), T51_DONE) << "nothing to transfer";
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(MemAcc, FailuresReportTheFailingPieceAndStopThere) {
    openBoardBehindScript();
    struct Case {
        const char *what;
        uint32_t code;
        uint32_t address;
        uint32_t length;
        uint16_t silentAt; // wire address that gets no answer
        uint32_t result;
        uint32_t errorAddress;
        size_t requestsSent;
    } cases[] = {
        {"external read", T51_MEM_READ, 0x01000200, 16, 0x200, T51_READ_FAILED, 0x01000200, 1},
        {"second external piece", T51_MEM_READ, 0x01000000, 300, 0x080, T51_READ_FAILED, 0x01000080, 2},
        {"external write", T51_MEM_WRITE, 0x01000000, 300, 0x080, T51_WRITE_FAILED, 0x01000080, 2},
        {"direct read keeps only the offset", T51_MEM_READ, 0xF0123480, 16, 0x80, T51_READ_FAILED, 0xF0000080, 1},
        {"indirect write", T51_MEM_WRITE, 0xF3000010, 4, 0x10, T51_WRITE_FAILED, 0xF3000010, 1},
        {"code read", T51_MEM_READ, 0xFF001000, 16, 0x1000, T51_READ_FAILED, 0xFF001000, 1},
        {"forced code read", T51_MEM_READ_CODE, 0x00001000, 16, 0x1000, T51_READ_FAILED, 0xFF001000, 1},
        {"forced code write", T51_MEM_WRITE_CODE, 0x00002000, 200, 0x2080, T51_WRITE_FAILED, 0xFF002080, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetCodeCache(driverState());
        clearWritten();
        silentFor = [&c](const SentRequest &r) { return r.address == c.silentAt; };
        std::vector<uint8_t> buffer(c.length + 16, 0xCC);
        EXPECT_EQ(access(c.code, c.address, buffer.data(), c.length), c.result);
        EXPECT_EQ(record.errorAddress, c.errorAddress);
        EXPECT_EQ(written().size(), c.requestsSent);
        for (size_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << "wrote past the length";
    }
}

TEST_F(MemAcc, FailedCodeReadCachesNothingAndReadsAgainLater) {
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    uint8_t buffer[16] = {};
    EXPECT_EQ(access(T51_MEM_READ, 0xFF000300, buffer, 16), T51_READ_FAILED);
    EXPECT_EQ(*attributeWordFor(driverState(), 0x300) & kAttrCached, 0);
    silentFor = nullptr;
    clearWritten();
    EXPECT_EQ(access(T51_MEM_READ, 0xFF000300, buffer, 16), T51_DONE);
    EXPECT_EQ(written().size(), 1u);
    EXPECT_EQ(Bytes(buffer, buffer + 16), code(0x300, 16));
}

TEST_F(MemAcc, WithoutAPortEveryTransferFailsAtOnce) {
    driverState().link.close();
    uint8_t buffer[4] = {};
    EXPECT_EQ(access(T51_MEM_READ, 0x01000010, buffer, 4), T51_READ_FAILED);
    EXPECT_EQ(record.errorAddress, 0x01000010u);
    EXPECT_EQ(access(T51_MEM_WRITE, 0xF0000090, buffer, 4), T51_WRITE_FAILED);
    EXPECT_EQ(record.errorAddress, 0xF0000090u);
}

TEST_F(MemAcc, TheLinkCheckEndsEveryHandledCall) {
    uint8_t buffer[4] = {};
    driverState().connected = 1;
    access(T51_MEM_READ, 0x01000000, buffer, 4);
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 0);
    // An exit on another thread while a transfer is under way: the call's link check
    // notices and tells the host.
    line->beforeWrite = [](const Bytes &) { driverState().connected = 0; };
    access(T51_MEM_READ, 0x01000000, buffer, 4);
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 1);
}

} // namespace
} // namespace t51::test
