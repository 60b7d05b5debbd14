// The "Target Setup" dialog run through DllZi3Cap code 1, answered by a scripted user.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/requests.h"
#include "driver/driver_instance.h"
#include "driver/options.h"
#include "driver/setup_dialog.h"
#include "res/dialog_resources.h"
#include "tests/support/scripted_user.h"

namespace t51::test {
namespace {

constexpr int kPort = res::kComPortCombo;
constexpr int kBaud = res::kBaudRateCombo;

class SetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override { resetDriverStateForTest(); }
    void TearDown() override { resetDriverStateForTest(); }

    // DllZi3Cap code 1 on a host option text; the text is updated in place.
    int setup(std::string &text) {
        char buffer[T51_OPTION_TEXT_SIZE + 8] = {};
        std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
        uint8_t record[T51_SETUP_RECORD_TEXT_OFFSET + sizeof(char *)] = {};
        char *pointer = buffer;
        std::memcpy(record + T51_SETUP_RECORD_TEXT_OFFSET, &pointer, sizeof pointer);
        const int result = dllZi3CapExport(1, record);
        text = buffer;
        return result;
    }
};

struct SetupCase {
    const char *name;
    const char *text;
    ScriptedUser::Script answer;
    int result;
    const char *textAfter;
};

TEST_F(SetupDialogTest, AnswersEndTheDialogAsTheUserChose) {
    const SetupCase cases[] = {
        {"OK without changes keeps all three numbers", "-S4 -B9600 -O7",
         [](auto *a, auto *d) { a->click(d, T51_IDOK); }, 1, "-S4 -B9600 -O7"},
        {"port 40 shows no selection; OK stores port 0", "-S40 -B9600 -O0",
         [](auto *a, auto *d) {
             EXPECT_EQ(a->selection(d, kPort), -1);
             EXPECT_STREQ(a->text(d, kPort), "");
             a->click(d, T51_IDOK);
         },
         1, "-S0 -B9600 -O0"},
        {"a rate the list does not offer is taken", "-S2",
         [](auto *a, auto *d) {
             EXPECT_EQ(a->typeText(d, kBaud, "300"), 1);
             a->click(d, T51_IDOK);
         },
         1, "-S2 -B300 -O0"},
        {"picking from both lists", "",
         [](auto *a, auto *d) {
             a->choose(d, kPort, 4);
             a->choose(d, kBaud, 5);
             a->click(d, T51_IDOK);
         },
         1, "-S5 -B57600 -O0"},
        {"a baud text that does not convert gives 0", "-S3 -B9600 -O1",
         [](auto *a, auto *d) {
             a->typeText(d, kBaud, "fast");
             a->click(d, T51_IDOK);
         },
         1, "-S3 -B0 -O1"},
        {"a negative rate goes round as an unsigned number", "-S1 -B-1 -O0",
         [](auto *a, auto *d) {
             EXPECT_STREQ(a->text(d, kBaud), "4294967295");
             a->click(d, T51_IDOK);
         },
         1, "-S1 -B-1 -O0"},
        {"Cancel after changing both fields", "-S4 -B9600 -O7",
         [](auto *a, auto *d) {
             a->choose(d, kPort, 9);
             a->typeText(d, kBaud, "300");
             a->click(d, T51_IDCANCEL);
         },
         0, "-S4 -B9600 -O7"},
        {"the close box after changing both fields", "-S4 -B9600 -O7",
         [](auto *a, auto *d) {
             a->choose(d, kPort, 9);
             a->typeText(d, kBaud, "300");
             a->sendMessage(d, T51_WM_CLOSE, 0, 0);
         },
         0, "-S4 -B9600 -O7"},
        {"a user that walks away counts as the close box", "-S4 -B9600 -O7",
         [](auto *a, auto *d) { a->typeText(d, kBaud, "300"); }, 0, "-S4 -B9600 -O7"},
    };
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUser user;
        user.answer = c.answer;
        std::string text = c.text;
        EXPECT_EQ(setup(text), c.result);
        EXPECT_EQ(text, c.textAfter);
        EXPECT_EQ(user.modalRuns, 1);
    }
}

TEST_F(SetupDialogTest, ShowsTheSettingsAndBothListsFilled) {
    ScriptedUser user;
    user.answer = [](const T51DialogAccess *a, T51Dialog *d) {
        EXPECT_STREQ(a->title(d), "Target Setup");
        EXPECT_EQ(a->resourceId(d), res::kSetupDialog);
        ASSERT_EQ(a->listCount(d, kPort), 32);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(std::string(a->listItem(d, kPort, i)), "COM" + std::to_string(i + 1));
        EXPECT_EQ(a->listItem(d, kPort, 32), nullptr);
        const char *rates[] = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
        ASSERT_EQ(a->listCount(d, kBaud), 7);
        for (int i = 0; i < 7; ++i) EXPECT_STREQ(a->listItem(d, kBaud, i), rates[i]);
        EXPECT_EQ(a->selection(d, kPort), 31);
        EXPECT_STREQ(a->text(d, kPort), "COM32");
        EXPECT_STREQ(a->text(d, kBaud), "38400");
        // The port list takes no typing.
        EXPECT_EQ(a->typeText(d, kPort, "COM7"), 0);
        a->click(d, T51_IDCANCEL);
    };
    std::string text = "-S32 -B38400 -O5";
    EXPECT_EQ(setup(text), 0);
    // Cancel leaves the settings read from the text when the request began.
    EXPECT_EQ(driverState().comPort, 32);
    EXPECT_EQ(driverState().baudRate, 38400);
}

// Frames, labels and buttons have no id to ask text() with; controlText reaches every
// control by its place, and the lists show what they hold.
TEST_F(SetupDialogTest, EveryControlsTextByItsPlace) {
    ScriptedUser user;
    std::vector<std::string> texts;
    user.answer = [&](const T51DialogAccess *a, T51Dialog *d) {
        a->typeText(d, kBaud, "250000");
        for (int i = 0; const char *text = a->controlText(d, i); ++i) texts.emplace_back(text);
        EXPECT_EQ(a->controlText(d, -1), nullptr);
        EXPECT_EQ(a->controlText(nullptr, 0), nullptr);
        a->click(d, T51_IDCANCEL);
    };
    std::string text = "-S3 -B38400 -O5";
    setup(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Comm Port Settings", "COM Port", "COM3", "Baudrate", "250000", "OK",
                                               "Cancel"}));
}

TEST_F(SetupDialogTest, WithoutAUserTheDialogCannotRun) {
    std::string text = "-S4 -B9600 -O7";
    EXPECT_EQ(setup(text), 0);
    EXPECT_EQ(text, "-S4 -B9600 -O7");
    EXPECT_EQ(runSetupDialog(), DialogResult::CouldNotRun);
}

} // namespace
} // namespace t51::test
