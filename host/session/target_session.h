// The target behind a debugger, once for both front ends: the driver loaded, handed the
// host's slots and started against a board that answers, programs downloaded and read
// back, memory reached through the driver. The board itself (sim51 or a port) is
// session/board.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harness/driver_memory.h"
#include "harness/harness.h"
#include "program/intel_hex.h"
#include "session/error.h"
#include "session/terminal_dialog_user.h"

namespace t51::session {

// How the driver reaches the board.
struct Connection {
    std::string driverPath;
    int comNumber = 1;
    uint32_t baud = 115200;
    std::string deviceLabel; // the board as messages name it
};

class TargetSession : public host::ClassMemory {
public:
    explicit TargetSession(host::HarnessListener &listener) : harness_(listener) {}
    ~TargetSession() override;

    host::Harness &harness() { return harness_; }
    const host::Harness &harness() const { return harness_; }

    // Loads the driver, enumerates it with the option text for COMn at the baud rate,
    // installs a dialog user that asks through `ask` (outside Windows), hands over the
    // slots, starts it and checks that the monitor answers. These operations throw
    // session::Error when they fail; each front end shows it in its one place.
    void connect(const Connection &connection, TerminalDialogUser::Ask ask, TerminalDialogUser::Say say);
    bool connected() const { return harness_.started(); }
    // Ends the driver (it writes its option text back) and takes the dialog user back.
    void disconnect();
    TerminalDialogUser *dialogUser() { return dialogUser_.get(); }
    const T51DialogAccess *dialogAccess() const { return dialogAccess_; }

    // Erases, downloads `image`, then reads it back and compares; answers how many bytes
    // matched.
    uint32_t download(const program::HexImage &image);
    // Resets the target and writes its program counter as 0, so that the driver's
    // registers agree with it.
    void reset();

    bool readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                    std::string &error) override;
    bool writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                     std::string &error) override;

private:
    host::Harness harness_;
    std::unique_ptr<TerminalDialogUser> dialogUser_;
    const T51DialogAccess *dialogAccess_ = nullptr;
};

} // namespace t51::session
