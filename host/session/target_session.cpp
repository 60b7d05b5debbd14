#include "session/target_session.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "harness/left_out_pieces.h"

namespace t51::session {
namespace {
// A download is read back in pieces of this size.
constexpr uint32_t kVerifyPiece = 4096;

// The blocks of 0xFF the driver leaves out hold whatever the erase left there: 0xFF on an
// erased flash board, the earlier program on a board whose erase keeps its code RAM (sim51,
// a monitor on RAM). Where the target does not read 0xFF, the bytes are written here.
void putLeftOutPieces(host::ClassMemory &target, const program::HexImage &image) {
    std::string error;
    std::vector<uint8_t> buffer(kVerifyPiece);
    for (const program::CodeRange &piece : host::leftOutPieces(image)) {
        for (uint32_t done = 0; done < piece.bytes.size(); done += kVerifyPiece) {
            const uint32_t length =
                std::min<uint32_t>(kVerifyPiece, static_cast<uint32_t>(piece.bytes.size()) - done);
            const uint8_t *meant = piece.bytes.data() + done;
            if (!target.readMemory(T51_CLASS_CODE, piece.start + done, buffer.data(), length, error))
                throw targetError(error);
            if (std::equal(buffer.begin(), buffer.begin() + length, meant)) continue;
            if (!target.writeMemory(T51_CLASS_CODE, piece.start + done, meant, length, error)) throw targetError(error);
        }
    }
}
} // namespace

TargetSession::~TargetSession() { disconnect(); }

void TargetSession::connect(const Connection &connection, TerminalDialogUser::Ask ask, TerminalDialogUser::Say say) {
    std::string error;
    if (!harness_.loadDriver(connection.driverPath, error)) throw targetError(error);
    char options[T51_OPTION_TEXT_SIZE];
    std::snprintf(options, sizeof options, "-S%d -B%u -O0", connection.comNumber, connection.baud);
    if (!harness_.enumerate(options)) throw targetError(harness_.driverPath() + " is not an 8051 target driver");
    // Outside Windows the driver's dialogs are answered by a user that the host installs.
    if (harness_.driver().setDialogUser) {
        dialogUser_ = std::make_unique<TerminalDialogUser>(std::move(ask), std::move(say));
        dialogAccess_ = harness_.driver().setDialogUser(dialogUser_->user());
    }
    harness_.handOverSlots();
    harness_.start();
    if (!harness_.probeMonitor())
        throw targetError("no answer from the target monitor on " + connection.deviceLabel + " at " +
                          std::to_string(connection.baud) + " baud");
}

void TargetSession::disconnect() {
    if (!harness_.started()) return;
    harness_.exit();
    if (dialogAccess_) harness_.driver().setDialogUser(nullptr);
    dialogAccess_ = nullptr;
}

uint32_t TargetSession::download(const program::HexImage &image) {
    harness_.ranges().set(image);
    harness_.erase();
    harness_.download();
    putLeftOutPieces(*this, image);
    // The driver reports no failed block to the host, so the image is read back; the
    // driver forgets the code it cached over what it programmed, so this reads the board.
    uint32_t verified = 0;
    std::string error;
    std::vector<uint8_t> buffer(kVerifyPiece);
    for (const program::CodeRange &range : image.ranges) {
        for (uint32_t done = 0; done < range.bytes.size(); done += kVerifyPiece) {
            const uint32_t length =
                std::min<uint32_t>(kVerifyPiece, static_cast<uint32_t>(range.bytes.size()) - done);
            if (!readMemory(T51_CLASS_CODE, range.start + done, buffer.data(), length, error)) throw targetError(error);
            const auto mismatch = std::mismatch(buffer.begin(), buffer.begin() + length, range.bytes.begin() + done);
            if (mismatch.first != buffer.begin() + length) {
                const uint32_t at = range.start + done + static_cast<uint32_t>(mismatch.first - buffer.begin());
                char text[96];
                std::snprintf(text, sizeof text, "verify failed at C:0x%04X: the program has 0x%02X, read back 0x%02X", at,
                              *mismatch.second, *mismatch.first);
                throw targetError(text);
            }
            verified += length;
        }
    }
    return verified;
}

void TargetSession::reset() {
    harness_.reset();
    uint32_t zero = T51_ADDRESS(T51_CLASS_CODE, 0);
    const uint32_t answer = harness_.driver().regAcc(T51_REG_WRITE, T51_REG_PC, &zero);
    if (answer == T51_REFUSED) throw refused("the driver refused the reset (is the target running?)");
    if (answer != T51_DONE)
        throw targetError("the reset was not acknowledged: " +
                          host::linkReason(harness_.driver(), "the target did not answer"));
}

bool TargetSession::readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                               std::string &error) {
    return host::DriverMemory(harness_.driver()).readMemory(memoryClass, offset, bytes, count, error);
}

bool TargetSession::writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                                std::string &error) {
    return host::DriverMemory(harness_.driver()).writeMemory(memoryClass, offset, bytes, count, error);
}

} // namespace t51::session
