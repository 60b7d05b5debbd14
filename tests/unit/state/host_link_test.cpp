// Text output and progress as the host receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/host_link.h"
#include "driver/requests.h"
#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

struct ProgressSeen {
    int job, percent, fullScale;
    std::string text;
};
std::vector<ProgressSeen> progressSeen;
uintptr_t T51_CALL recordProgress(uint32_t request, uintptr_t argument) {
    if (request == T51_SERVICE_PROGRESS) {
        auto *p = reinterpret_cast<T51ProgressRecord *>(argument);
        progressSeen.push_back({p->job, p->percent, p->fullScale, p->text ? p->text : ""});
    }
    return 0;
}

class HostLink : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        attachHostWindow();
        driverState().hostService = &recordProgress;
        progressSeen.clear();
    }
};

TEST_F(HostLink, ProgressIsClampedAndKeepsTheStartText) {
    progressStart(driverState(), "Loading...");
    progressSet(driverState(), 40);
    progressSet(driverState(), 250);
    progressSet(driverState(), -1);
    progressEnd(driverState());
    ASSERT_EQ(progressSeen.size(), 5u);
    EXPECT_EQ(progressSeen[0].job, 1);
    EXPECT_EQ(progressSeen[0].fullScale, 100);
    EXPECT_EQ(progressSeen[1].job, 3);
    EXPECT_EQ(progressSeen[1].percent, 40);
    EXPECT_EQ(progressSeen[1].text, "Loading...");
    EXPECT_EQ(progressSeen[2].percent, 100);
    EXPECT_EQ(progressSeen[3].percent, 100);
    EXPECT_EQ(progressSeen[4].job, 2);
    EXPECT_EQ(progressSeen[4].percent, 100);
}

TEST_F(HostLink, TextKindFollowsFlashModeAtSending) {
    driverState().flashMode = 1;
    outputText(driverState(), "Flash %s\n", "Erase");
    initExport(T51_INIT_EXIT, 0);
    outputText(driverState(), "after exit");
    initExport(T51_INIT_START, 0);
    driverState().flashMode = 1;
    initExport(T51_INIT_START, 0);
    outputText(driverState(), "after a new start");
    std::vector<std::pair<uintptr_t, std::string>> texts;
    for (const auto &m : window.messages)
        if (!m.posted) texts.emplace_back(m.wParam, m.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::make_pair(uintptr_t{T51_MSG_FLASH_TEXT}, std::string("Flash Erase\n")));
    EXPECT_EQ(texts[1].first, uintptr_t{T51_MSG_TEXT});
    EXPECT_EQ(texts[2].first, uintptr_t{T51_MSG_TEXT});
}

TEST_F(HostLink, LongTextIsCutToTheBuffer) {
    const std::string longText(3000, 'x');
    outputText(driverState(), "%s", longText.c_str());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text.size(), kOutputTextSize - 1);
}

} // namespace
} // namespace t51::test
