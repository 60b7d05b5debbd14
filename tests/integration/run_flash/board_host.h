// A minimal host debugger for driving libtether51 against sim51 on a pseudo-terminal:
// it owns the records a host owns (window, breakpoint list, program-counter variable,
// download ranges, target record), answers HostService, and calls only the exports.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/breakpoint_chain.h"
#include "program/intel_hex.h"
#include "sim/transport/pty_board.h"
#include "tether51/host.h"


namespace t51::board {

inline constexpr uint32_t code(uint32_t offset) { return 0xFF000000u | offset; }
inline constexpr uint32_t kUntouchedPc = 0xDEADBEEF;

class BoardHost {
public:
    struct Message {
        uintptr_t wParam;
        std::string text;
    };

    BoardHost() {
        window_.send = [](HostWindowRecord *w, unsigned, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            const bool text = wParam == T51_MSG_TEXT || wParam == T51_MSG_FLASH_TEXT;
            owner(w).note({wParam, text && lParam ? reinterpret_cast<const char *>(lParam) : ""});
            return 0;
        };
        window_.post = [](HostWindowRecord *w, unsigned, uintptr_t wParam, intptr_t) { owner(w).note({wParam, {}}); };
        window_.host = this;
        current() = this;
    }
    ~BoardHost() {
        if (connected_) AG_Init(T51_INIT_EXIT, 0);
        board_.reset();
        current() = nullptr;
    }
    BoardHost(const BoardHost &) = delete;
    BoardHost &operator=(const BoardHost &) = delete;

    // Starts the board, points COM1 at its pseudo-terminal, hands the driver its slots and
    // starts it, then puts the program counter at 0 as a host does after loading.
    bool connect(sim::BoardOptions options, std::string &error) {
        board_ = std::make_unique<sim::PtyBoard>(std::move(options));
        if (!board_->start()) {
            error = board_->error();
            return false;
        }
        connectPort(board_->devicePath());
        return true;
    }

    // Points COM1 at a board's serial device and starts the driver on it, as connect does.
    void connectPort(const std::string &devicePath) {
        ::setenv("TETHER51_COM1", devicePath.c_str(), 1);
        std::strcpy(reinterpret_cast<char *>(targetRecord_ + T51_TARGET_RECORD_OPTIONS_OFFSET), "-S1 -B115200 -O0");
        EnumRo351(targetRecord_, 2);
        AG_Init(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(&window_));
        AG_Init(T51_INIT_HOST_MESSAGE, 0x8051);
        AG_Init(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&serve));
        AG_Init(T51_INIT_BREAKPOINT_LIST, reinterpret_cast<uintptr_t>(&breakpoints_.head));
        AG_Init(T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&pc));
        AG_Init(T51_INIT_START, 0);
        connected_ = true;
        uint32_t start = code(0);
        AG_RegAcc(2, T51_REG_PC, &start);
    }

    // Download ranges from an Intel HEX file, one per run of bytes, in address order.
    bool offerHex(const std::string &path, std::string &error) {
        t51::program::HexImage image;
        t51::program::HexError hexError;
        if (!t51::program::readIntelHexFile(path, image, hexError)) {
            error = hexError.message;
            return false;
        }
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ranges;
        for (const auto &range : image.ranges) ranges.emplace_back(range.start, range.bytes);
        offer(std::move(ranges));
        return true;
    }
    void offer(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ranges) {
        rangeData_ = std::move(ranges);
        uint32_t total = 0;
        for (const auto &r : rangeData_) total += static_cast<uint32_t>(r.second.size());
        ranges_.clear();
        for (const auto &r : rangeData_)
            ranges_.push_back({code(r.first), static_cast<uint32_t>(r.second.size()), r.second.data(), total});
        ranges_.push_back({0, 0, nullptr, 0});
    }

    // Appends a breakpoint to the host's list and tells the driver, as a host does.
    T51BreakpointRecord &addBreakpoint(uint32_t address, uint32_t passCount = 1, const char *command = nullptr) {
        T51BreakpointRecord &r = breakpoints_.append(address, host::BreakpointState::Enabled, passCount, command);
        AG_BpInfo(11, &address);
        return r;
    }

    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    sim::PtyBoard &board() { return *board_; }

    // The host's program-counter variable, handed over with AG_Init 0x030F.
    uint32_t pc = kUntouchedPc;

private:
    static BoardHost *&current() {
        static BoardHost *host = nullptr;
        return host;
    }
    struct Window : HostWindowRecord {
        BoardHost *host = nullptr;
    };
    static BoardHost &owner(HostWindowRecord *w) { return *static_cast<Window *>(w)->host; }
    void note(Message m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(m));
    }

    static uintptr_t T51_CALL serve(uint32_t request, uintptr_t argument) {
        BoardHost &host = *current();
        switch (request) {
        case T51_SERVICE_COMMAND: {
            std::lock_guard lock(host.mutex_);
            host.commands_.emplace_back(reinterpret_cast<const char *>(argument));
            return 0;
        }
        case T51_SERVICE_NEXT_RANGE:
            if (host.ranges_.empty()) return 0;
            if (argument == 0) return reinterpret_cast<uintptr_t>(&host.ranges_[0]);
            return reinterpret_cast<uintptr_t>(reinterpret_cast<const T51DownloadRange *>(argument) + 1);
        default: return 0;
        }
    }

    Window window_{};
    std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> commands_;
    host::BreakpointChain breakpoints_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rangeData_;
    std::vector<T51DownloadRange> ranges_;
    uint8_t targetRecord_[T51_TARGET_RECORD_SIZE] = {};
    std::unique_ptr<sim::PtyBoard> board_;
    bool connected_ = false;
};

} // namespace t51::board
