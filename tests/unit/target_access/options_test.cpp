// The option text: how it is read, how it is written, and the two enumeration exports.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "driver/options.h"
#include "platform/dialog.h"
#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

class Options : public DriverTest {};

struct ParseCase {
    const char *text;
    int comPort;
    int baudRate;
    int optionO;
};

TEST_F(Options, ParsesLikeFormattedInput) {
    const ParseCase cases[] = {
        {"", 1, 115200, 0},
        {"-S3", 3, 115200, 0},
        {"-B9600", 1, 115200, 0},          // the scan stops at its B
        {"-S2 -O1", 2, 115200, 0},         // stops where -B was expected
        {"-S4 -B9600 -O7", 4, 9600, 7},
        {"-S4-B9600-O7", 4, 9600, 7},      // a blank of the format also matches no blank
        {"-S4 \t\n -B9600   -O7", 4, 9600, 7},
        {"-S 5 -B 19200 -O -2", 5, 19200, -2}, // a number skips white space first
        {"-S+6 -B-1 -O+0", 6, -1, 0},
        {"-S7 -B", 7, 115200, 0},
        {"-S7 -Bx -O3", 7, 115200, 0},
        {"-S8 -B+ -O3", 8, 115200, 0},     // a sign alone is no number
        {" -S3", 1, 115200, 0},            // the text must begin with -S
        {"-s3", 1, 115200, 0},             // letters match exactly
        {"-S12abc", 12, 115200, 0},
        {"-S3 -B57600 -O1 trailing", 3, 57600, 1},
        {"-S007 -B0 -O00", 7, 0, 0},
        // Out of range: clamped, all digits consumed, and the scan goes on.
        {"-S99999999999999999999 -B-99999999999999999999 -O5", INT_MAX, INT_MIN, 5},
        {"-S2147483647 -B-2147483648 -O2147483648", INT_MAX, INT_MIN, INT_MAX},
    };
    DriverState &s = driverState();
    for (const ParseCase &c : cases) {
        // Values left from an earlier parse must not survive: every scan starts from the defaults.
        s.comPort = 77;
        s.baudRate = 77;
        s.optionO = 77;
        parseOptions(c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(s.comPort, c.comPort) << '"' << c.text << '"';
        EXPECT_EQ(s.baudRate, c.baudRate) << '"' << c.text << '"';
        EXPECT_EQ(s.optionO, c.optionO) << '"' << c.text << '"';
    }
}

TEST_F(Options, FormatsEverySettingAndFitsTheWidestValues) {
    DriverState &s = driverState();
    s.comPort = 4;
    s.baudRate = 9600;
    s.optionO = 7;
    char text[T51_OPTION_TEXT_SIZE + 8];
    std::memset(text, '#', sizeof text);
    formatOptions(text);
    EXPECT_STREQ(text, "-S4 -B9600 -O7");

    s.comPort = INT_MIN;
    s.baudRate = INT_MIN;
    s.optionO = INT_MIN;
    std::memset(text, '#', sizeof text);
    formatOptions(text);
    EXPECT_EQ(std::strlen(text), 41u);
    EXPECT_EQ(text[T51_OPTION_TEXT_SIZE], '#') << "wrote past 42 bytes";
    parseOptions(text, T51_OPTION_TEXT_SIZE);
    EXPECT_EQ(s.comPort, INT_MIN);
    EXPECT_EQ(s.optionO, INT_MIN);
}

// A host record whose option text runs to the record's end without a NUL: what lies
// beyond the record is not the host's text and must not be read as settings.
TEST_F(Options, UnterminatedTextIsReadOnlyWithinTheRecord) {
    std::vector<char> memory(T51_TARGET_RECORD_SIZE + 16, ' ');
    char *text = memory.data() + T51_TARGET_RECORD_OPTIONS_OFFSET;
    std::memcpy(text, "-S3 -B", 6); // then blanks up to the record's end
    std::memcpy(memory.data() + T51_TARGET_RECORD_SIZE, "9600 -O7", 8);
    EXPECT_EQ(enumRo351Export(memory.data(), 2), T51_ENUM_ANSWER);
    EXPECT_EQ(driverState().comPort, 3);
    EXPECT_EQ(driverState().baudRate, 115200) << "the number after -B lies outside the record";
    EXPECT_EQ(driverState().optionO, 0);
}

TEST_F(Options, EnumerationReadsTheTargetRecordAndExitWritesItBack) {
    uint8_t record[T51_TARGET_RECORD_SIZE] = {};
    std::strcpy(reinterpret_cast<char *>(record + T51_TARGET_RECORD_OPTIONS_OFFSET), "-S4 -B9600 -O7");

    EXPECT_EQ(enumRo351Export(record, 1), 0);
    EXPECT_EQ(enumRo351Export(record, 3), 0);
    EXPECT_EQ(driverState().hostTargetRecord, nullptr);
    EXPECT_EQ(driverState().comPort, 1) << "another code reads nothing";

    EXPECT_EQ(enumRo351Export(record, 0x00010002), T51_ENUM_ANSWER);
    EXPECT_EQ(driverState().hostTargetRecord, record);
    EXPECT_EQ(driverState().comPort, 4);
    EXPECT_EQ(driverState().baudRate, 9600);
    EXPECT_EQ(driverState().optionO, 7);

    driverState().comPort = 9;
    initExport(T51_INIT_EXIT, 0);
    EXPECT_STREQ(reinterpret_cast<char *>(record + T51_TARGET_RECORD_OPTIONS_OFFSET), "-S9 -B9600 -O7");
}

// The setup request carries a pointer to the option text at byte 20, unaligned for a
// 64-bit pointer.
struct SetupRecord {
    uint8_t bytes[32];
    explicit SetupRecord(char *text) {
        std::memset(bytes, 0xAB, sizeof bytes);
        std::memcpy(bytes + T51_SETUP_RECORD_TEXT_OFFSET, &text, sizeof text);
    }
};

TEST_F(Options, SetupThatCannotRunLeavesTheHostTextAlone) {
    char text[T51_OPTION_TEXT_SIZE] = "-S4 -B9600 -O7";
    SetupRecord record(text);
    // No dialog user is installed here, so the modal dialog cannot run.
    EXPECT_EQ(dllZi3CapExport(1, record.bytes), 0);
    EXPECT_STREQ(text, "-S4 -B9600 -O7");
    EXPECT_EQ(driverState().comPort, 4) << "the settings read at the start stay";
    EXPECT_EQ(driverState().baudRate, 9600);

    EXPECT_EQ(dllZi3CapExport(2, nullptr), T51_ENUM_ANSWER);
    EXPECT_EQ(dllZi3CapExport(0, record.bytes), 0);
    EXPECT_EQ(dllZi3CapExport(3, record.bytes), 0);
    EXPECT_EQ(dllZi3CapExport(1, nullptr), 0);
    SetupRecord noText(nullptr);
    EXPECT_EQ(dllZi3CapExport(1, noText.bytes), 0);
}

// A user at the headless dialog: optionally types a baud rate, then presses a button.
struct ScriptedUser : T51DialogUser {
    const char *baud = nullptr;
    int button = T51_IDOK;
    int portSelectionSeen = -2;
    ScriptedUser() {
        runModal = [](T51DialogUser *self, const T51DialogAccess *access, T51Dialog *dialog) {
            auto *user = static_cast<ScriptedUser *>(self);
            user->portSelectionSeen = access->selection(dialog, 1000);
            if (user->baud) access->typeText(dialog, 1001, user->baud);
            access->click(dialog, user->button);
        };
        windowCreated = nullptr;
        windowDestroyed = nullptr;
    }
};

class SetupDialogOptions : public Options {
protected:
    void TearDown() override {
        setDialogUser(nullptr);
        Options::TearDown();
    }
};

TEST_F(SetupDialogOptions, OkWritesTheSettingsBackIncludingTheOValue) {
    ScriptedUser user;
    setDialogUser(&user);
    char text[T51_OPTION_TEXT_SIZE] = "-S4 -B9600 -O7";
    SetupRecord record(text);
    EXPECT_EQ(dllZi3CapExport(1, record.bytes), 1);
    EXPECT_EQ(user.portSelectionSeen, 3);
    EXPECT_STREQ(text, "-S4 -B9600 -O7");

    user.baud = "300";
    EXPECT_EQ(dllZi3CapExport(1, record.bytes), 1);
    EXPECT_STREQ(text, "-S4 -B300 -O7");
}

TEST_F(SetupDialogOptions, CancelLeavesTheHostTextAsItWas) {
    ScriptedUser user;
    user.baud = "57600";
    user.button = T51_IDCANCEL;
    setDialogUser(&user);
    char text[T51_OPTION_TEXT_SIZE] = "-S40 -B9600 -O7";
    SetupRecord record(text);
    EXPECT_EQ(dllZi3CapExport(1, record.bytes), 0);
    EXPECT_EQ(user.portSelectionSeen, -1) << "port 40 is not in the list";
    EXPECT_STREQ(text, "-S40 -B9600 -O7");
    EXPECT_EQ(driverState().comPort, 40);
    EXPECT_EQ(driverState().baudRate, 9600);
}

} // namespace
} // namespace t51::test
