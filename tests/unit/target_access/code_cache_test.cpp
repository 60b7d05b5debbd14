// The code cache and the attribute words the host reads through AG_MemAtt.
#include <gtest/gtest.h>

#include "target_access/code_cache.h"
#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

class CodeCache : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        attachHostWindow();
        resetCodeCache(driverState());
    }
    uintptr_t attribute(uint32_t code, uint32_t address, uint32_t *result) {
        uintptr_t inOut = address;
        *result = memAttExport(code, 0, &inOut);
        return inOut;
    }
};

TEST_F(CodeCache, StartValueAndOnePointerPerSixteenBitAddress) {
    uint32_t result = 99;
    const uintptr_t tagged = attribute(2, 0xFF000123, &result);
    EXPECT_EQ(result, T51_DONE);
    const uintptr_t plain = attribute(0x10002, 0x00000123, &result);
    EXPECT_EQ(tagged, plain);
    EXPECT_EQ(*reinterpret_cast<uint16_t *>(tagged), kAttrReset);
    EXPECT_EQ(attribute(2, 0xFF010123, &result), plain) << "bits 16 to 23 are ignored";

    EXPECT_EQ(attribute(1, 0x1234, &result), 0x1234u);
    EXPECT_EQ(result, T51_NOT_HANDLED);
    // Refused, the word untouched and no link check, while running, exited or windowless.
    const struct {
        int executing, connected;
        bool window;
    } refusals[] = {{1, 1, true}, {0, 0, true}, {0, 1, false}};
    for (const auto &r : refusals) {
        driverState().executing = r.executing;
        driverState().connected = r.connected;
        driverState().hostWindow = r.window ? &window : nullptr;
        EXPECT_EQ(attribute(2, 0x1234, &result), 0x1234u);
        EXPECT_EQ(result, T51_REFUSED);
    }
    EXPECT_TRUE(window.messages.empty());
}

// The cache itself, in a state of the test's own.
class CodeCacheBlocksTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        resetCodeCache(state);
    }
};

TEST_F(CodeCacheBlocksTest, LookupNeedsEveryByteAndWrapsAtTheTop) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    storeCodeBytes(state, bytes, 0xFFFE, 4);
    uint8_t out[4] = {};
    ASSERT_TRUE(lookupCodeBytes(state, out, 0xFF00FFFE, 4));
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(*attributeWordFor(state, 0x0001), kAttrReset | kAttrCached);
    EXPECT_EQ(*attributeWordFor(state, 0x0002), kAttrReset);

    EXPECT_FALSE(lookupCodeBytes(state, out, 0xFFFE, 5)) << "0x0002 is not cached";
    EXPECT_TRUE(lookupCodeBytes(state, out, 0x5555, 0));
    EXPECT_FALSE(lookupCodeBytes(state, nullptr, 0xFFFE, 1));
}

TEST_F(CodeCacheBlocksTest, StoreKeepsBreakpointMarksAndAStartClearsEverything) {
    *attributeWordFor(state, 0x200) |= kAttrBreakEnabled;
    const uint8_t byte = 0x22;
    storeCodeBytes(state, &byte, 0x200, 1);
    EXPECT_EQ(*attributeWordFor(state, 0x200), kAttrReset | kAttrBreakEnabled | kAttrCached);

    // Forgetting code the target changed clears only the cached mark, wrapping at the top.
    const uint8_t edge[3] = {7, 8, 9};
    storeCodeBytes(state, edge, 0xFFFF, 3);
    forgetCodeBytes(state, 0x1FF, 2);
    forgetCodeBytes(state, 0xFFFF, 2);
    EXPECT_EQ(*attributeWordFor(state, 0x200), kAttrReset | kAttrBreakEnabled);
    EXPECT_EQ(*attributeWordFor(state, 0x0000), kAttrReset);
    EXPECT_EQ(*attributeWordFor(state, 0x0001), kAttrReset | kAttrCached);
    uint8_t out = 0;
    EXPECT_FALSE(lookupCodeBytes(state, &out, 0x200, 1));

    resetCodeCache(state);
    EXPECT_EQ(*attributeWordFor(state, 0x200), kAttrReset);
    EXPECT_FALSE(lookupCodeBytes(state, &out, 0x200, 1));
}

TEST_F(CodeCache, ReleasedCacheMissesAndHandsOutNoPointer) {
    driverState().codeCache.release();
    const uint8_t byte = 1;
    storeCodeBytes(driverState(), &byte, 0, 1);
    forgetCodeBytes(driverState(), 0, 0x10000);
    uint8_t out = 0;
    EXPECT_FALSE(lookupCodeBytes(driverState(), &out, 0, 1));
    EXPECT_FALSE(lookupCodeBytes(driverState(), &out, 0, 0));
    uint32_t result = 99;
    EXPECT_EQ(attribute(2, 0xFF000010, &result), 0u);
    EXPECT_EQ(result, T51_DONE);
}

} // namespace
} // namespace t51::test
