// Flash erase and download: messages, progress, block selection and the image's bounds.
#include <gtest/gtest.h>

#include "driver/requests.h"
#include "flash/flash_download.h"
#include "target_access/code_cache.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/host_side.h"

namespace t51::test {
namespace {

struct Block {
    uint32_t address;
    Bytes data;
};

class FlashTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        attachHostWindow();
        services.install();
        openScriptedPort();
        port->responder = [](std::span<const uint8_t>) { return ack(); };
    }

    // Ranges as the host offers them, with the closing range of length 0.
    void offer(std::vector<std::pair<uint32_t, Bytes>> ranges, int total = -1) {
        data = std::move(ranges);
        uint32_t sum = 0;
        for (const auto &r : data) sum += static_cast<uint32_t>(r.second.size());
        services.ranges.clear();
        for (const auto &r : data)
            services.ranges.push_back({r.first, static_cast<uint32_t>(r.second.size()), r.second.data(),
                                       total < 0 ? sum : static_cast<uint32_t>(total)});
        services.ranges.push_back({0, 0, nullptr, 0});
    }

    std::vector<Block> blocksWritten() {
        std::vector<Block> out;
        for (const Bytes &w : port->writes()) {
            if (w.empty() || w[0] != 0x02) continue;
            EXPECT_EQ(w.size(), 134u);
            EXPECT_EQ(w[1], 5) << "code space";
            EXPECT_EQ(w[4], 128);
            out.push_back({uint32_t(w[2]) << 8 | w[3], Bytes(w.begin() + 5, w.end() - 1)});
        }
        return out;
    }
    std::vector<uint32_t> blockAddresses() {
        std::vector<uint32_t> out;
        for (const Block &b : blocksWritten()) out.push_back(b.address);
        return out;
    }
    std::vector<std::pair<uintptr_t, std::string>> texts() {
        std::vector<std::pair<uintptr_t, std::string>> out;
        for (const auto &m : window.messages)
            if (m.wParam == T51_MSG_TEXT || m.wParam == T51_MSG_FLASH_TEXT) out.emplace_back(m.wParam, m.text);
        return out;
    }

    static Bytes pattern(size_t n, uint8_t seed = 0) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i + seed) & 0x7F);
        return b;
    }

    HostServiceLog services;
    std::vector<std::pair<uint32_t, Bytes>> data;
};

TEST_F(FlashTest, EraseSaysDoneThenSendsTheLongWait) {
    size_t messagesAtLongWait = 99;
    port->responder = [&](std::span<const uint8_t> w) {
        if (w[0] == 0x12) messagesAtLongWait = window.messages.size();
        return ack();
    };
    EXPECT_EQ(initExport(T51_INIT_FLASH_ERASE, 0), 0u);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], std::make_pair(uintptr_t{6}, std::string("Flash Erase Done.\n")));
    EXPECT_EQ(messagesAtLongWait, 1u) << "the message goes out before the long-wait frame";
    EXPECT_EQ(port->writes(), (std::vector<Bytes>{{0x12, 0x00, 0x00, 0x00, 0x00, 0xEE}}));
    EXPECT_EQ(driverState().flashMode, 1);
}

TEST_F(FlashTest, FlashModeAcrossEraseAndTwoDownloads) {
    offer({{0, pattern(10)}});
    initExport(T51_INIT_FLASH_ERASE, 0);
    initExport(T51_INIT_FLASH_DOWNLOAD, 0);
    EXPECT_EQ(driverState().flashMode, 0);
    initExport(T51_INIT_FLASH_DOWNLOAD, 0);
    const std::vector<std::pair<uintptr_t, std::string>> expected{
        {6, "Flash Erase Done.\n"},
        {6, "Flash Write Done: 10 bytes programmed.\n"},
        {6, "Flash Verify Done: 10 bytes programmed.\n"},
        {12, "Flash Write Done: 10 bytes programmed.\n"},
        {12, "Flash Verify Done: 10 bytes programmed.\n"},
    };
    EXPECT_EQ(texts(), expected);
}

TEST_F(FlashTest, ProgressAndBlocksOfTwoRanges) {
    offer({{0x0000, pattern(300)}, {0x1000, pattern(100, 5)}});
    downloadFlash(driverState());

    EXPECT_EQ(services.progressPercents(3), (std::vector<int>{75, 100, 100, 75, 100, 100}));
    std::vector<const char *> labels;
    for (const auto &p : services.progress)
        if (p.job == 1) labels.push_back(p.text);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_STREQ(labels[0], "Loading...");
    EXPECT_STREQ(labels[1], "Verifying...");
    EXPECT_EQ(services.progressPercents(2).size(), 2u);
    EXPECT_EQ(texts()[0].second, "Flash Write Done: 400 bytes programmed.\n");
    EXPECT_EQ(texts()[1].second, "Flash Verify Done: 400 bytes programmed.\n");
    EXPECT_EQ(services.rangeWalksStarted, 3);

    const std::vector<Block> blocks = blocksWritten();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blockAddresses(), (std::vector<uint32_t>{0x0000, 0x0080, 0x0100, 0x1000}));
    Bytes third(data[0].second.begin() + 256, data[0].second.end());
    third.resize(128, 0xFF);
    EXPECT_EQ(blocks[2].data, third) << "padded with 0xFF";
    Bytes fourth = data[1].second;
    fourth.resize(128, 0xFF);
    EXPECT_EQ(blocks[3].data, fourth);
}

TEST_F(FlashTest, BlankBlocksAreLeftOut) {
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, Bytes>> ranges;
        std::vector<uint32_t> blocks;
    };
    const Case cases[] = {
        {"program at 0x0100-0x01FF with the code tag", {{0xFF000100u, pattern(256, 1)}}, {0x0100, 0x0180}},
        {"a range of 0xFF bytes", {{0x0000, Bytes(512, 0xFF)}, {0x0300, pattern(4)}}, {0x0300}},
        {"first range of length 0 ends the list", {{0x0000, Bytes{}}, {0x0200, pattern(4)}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        port->clearWrites();
        offer(c.ranges);
        programFlashImage(driverState());
        EXPECT_EQ(blockAddresses(), c.blocks);
    }
}

TEST_F(FlashTest, EmptyListReportsZeroBytes) {
    offer({{0x0000, Bytes{}}});
    downloadFlash(driverState());
    EXPECT_EQ(services.progressPercents(3), (std::vector<int>{100, 100}));
    EXPECT_EQ(texts()[0].second, "Flash Write Done: 0 bytes programmed.\n");
    EXPECT_EQ(texts()[1].second, "Flash Verify Done: 0 bytes programmed.\n");
    EXPECT_TRUE(port->writes().empty());
}

TEST_F(FlashTest, LaterRangeWinsWhereRangesOverlap) {
    offer({{0x0000, Bytes(16, 0x11)}, {0x0008, Bytes(16, 0x22)}});
    programFlashImage(driverState());
    const auto blocks = blocksWritten();
    ASSERT_EQ(blocks.size(), 1u);
    Bytes expected(128, 0xFF);
    std::fill_n(expected.begin(), 8, 0x11);
    std::fill_n(expected.begin() + 8, 16, 0x22);
    EXPECT_EQ(blocks[0].data, expected);
}

TEST_F(FlashTest, UnacknowledgedBlockStopsProgrammingAndSaysWhere) {
    port->responder = [](std::span<const uint8_t> w) { return (w[2] << 8 | w[3]) == 0x0080 ? ack(1) : ack(); };
    offer({{0x0000, pattern(512)}});
    initExport(T51_INIT_FLASH_ERASE, 0);
    EXPECT_EQ(initExport(T51_INIT_FLASH_DOWNLOAD, 0), 0u);
    EXPECT_EQ(blockAddresses(), (std::vector<uint32_t>{0x0000, 0x0080}));
    const std::vector<std::pair<uintptr_t, std::string>> expected{
        {6, "Flash Erase Done.\n"},
        {6, "Flash Write Failed: the block at 0x0080 was not acknowledged (the monitor refused the request); it and "
            "the blocks after it are not programmed.\n"},
    };
    EXPECT_EQ(texts(), expected) << "no Done text for work that did not happen";
    EXPECT_EQ(driverState().flashMode, 0);
    EXPECT_EQ(services.progressPercents(2).size(), 1u) << "the loading display is closed";

    port->clearWrites();
    const ProgramResult refused = programFlashImage(driverState());
    EXPECT_EQ(refused.outcome, ProgramOutcome::BlockRefused);
    EXPECT_EQ(refused.failedBlock, 0x0080u);
    EXPECT_EQ(refused.why, LinkResult::failed(LinkError::BadStatus, 1)) << "and why, for whoever reports it";

    port->clearWrites();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    const ProgramResult again = programFlashImage(driverState());
    EXPECT_EQ(again.outcome, ProgramOutcome::Programmed);
    EXPECT_EQ(blockAddresses().size(), 4u);
}

TEST_F(FlashTest, TextsComeAfterTheBlocksWereAcknowledged) {
    offer({{0x0000, pattern(200)}});
    std::vector<size_t> textsAtBlock;
    port->responder = [&](std::span<const uint8_t>) {
        textsAtBlock.push_back(texts().size());
        return ack();
    };
    downloadFlash(driverState());
    EXPECT_EQ(textsAtBlock, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(texts().size(), 2u);
}

TEST_F(FlashTest, RangeWithoutDataIsRefusedAndNotCounted) {
    offer({{0x0000, pattern(10)}, {0x0400, pattern(20)}});
    services.ranges[1].data = nullptr;
    downloadFlash(driverState());
    const std::vector<std::pair<uintptr_t, std::string>> expected{
        {12, "Flash Write Refused: the range at 0x0400 has no data; 20 bytes not programmed.\n"},
        {12, "Flash Write Done: 10 bytes programmed.\n"},
        {12, "Flash Verify Done: 10 bytes programmed.\n"},
    };
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(blockAddresses(), (std::vector<uint32_t>{0x0000}));
}

// Code the download or the erase changed is fetched again; breakpoint marks stay.
TEST_F(FlashTest, EraseAndDownloadForgetTheCachedCodeTheyTouched) {
    resetCodeCache(driverState());
    const Bytes old(0x300, 0x11);
    storeCodeBytes(driverState(), old.data(), 0x0000, 0x300);
    *attributeWordFor(driverState(), 0x0090) |= kAttrBreakEnabled;
    offer({{0x0080, pattern(0x10)}});
    downloadFlash(driverState());
    uint8_t byte = 0;
    EXPECT_TRUE(lookupCodeBytes(driverState(), &byte, 0x007F, 1)) << "the block before was not sent";
    for (uint32_t a : {0x0080u, 0x0090u, 0x00FFu}) EXPECT_FALSE(lookupCodeBytes(driverState(), &byte, a, 1)) << a;
    EXPECT_TRUE(lookupCodeBytes(driverState(), &byte, 0x0100, 1)) << "the block after was not sent";
    EXPECT_EQ(*attributeWordFor(driverState(), 0x0090), kAttrReset | kAttrBreakEnabled);

    initExport(T51_INIT_FLASH_ERASE, 0);
    EXPECT_FALSE(lookupCodeBytes(driverState(), &byte, 0x007F, 1));
    EXPECT_FALSE(lookupCodeBytes(driverState(), &byte, 0x0100, 1));
    EXPECT_EQ(*attributeWordFor(driverState(), 0x0090), kAttrReset | kAttrBreakEnabled);
}

TEST_F(FlashTest, RangePastTheEndIsCutAtTheTop) {
    offer({{0xFFC0, Bytes(0x80, 0x5A)}});
    downloadFlash(driverState());
    const auto blocks = blocksWritten();
    ASSERT_EQ(blocks.size(), 1u) << "nothing wraps round to address 0";
    EXPECT_EQ(blocks[0].address, 0xFF80u);
    Bytes expected(64, 0xFF);
    expected.resize(128, 0x5A);
    EXPECT_EQ(blocks[0].data, expected);
}

TEST_F(FlashTest, TotalOfZeroShowsAFullBar) {
    offer({{0x0000, pattern(10)}, {0x0100, pattern(10)}}, 0);
    downloadFlash(driverState());
    EXPECT_EQ(services.progressPercents(3), (std::vector<int>{100, 100, 100, 100, 100, 100}));
    EXPECT_EQ(blockAddresses(), (std::vector<uint32_t>{0x0000, 0x0100}));
}

TEST_F(FlashTest, WithoutPortTheDownloadSaysItFailed) {
    driverState().link.close();
    offer({{0x0300, pattern(10)}});
    initExport(T51_INIT_FLASH_ERASE, 0);
    initExport(T51_INIT_FLASH_DOWNLOAD, 0);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0].second, "Flash Erase Done.\n");
    EXPECT_EQ(texts()[1].second.rfind("Flash Write Failed: the block at 0x0300", 0), 0u) << texts()[1].second;
    EXPECT_TRUE(port->writes().empty());
}

} // namespace
} // namespace t51::test
