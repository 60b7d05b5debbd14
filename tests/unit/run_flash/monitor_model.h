// A model of the target monitor behind the scripted port: a program counter that moves
// through a small program of jumps, ten breakpoint slots, runs that end at a loaded slot
// or the stop address (or go on until a stop byte), single steps, sync answers that
// alternate and fall silent while the target runs, and the stop program counter.
// Like sim51 it is already running when its run acknowledgement goes out, drops a stop
// byte that finds it halted, and answers a framed request while running with a busy
// acknowledgement (status 5), whatever reply the request expected.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "tests/support/driver_fixture.h"

namespace t51::test {

class MonitorModel {
public:
    // Where execution goes from an address; addresses without an entry fall through to
    // the next one. A queue of targets is used up one jump at a time, its last target
    // staying for good (a loop that runs a few times, then leaves).
    void jump(uint16_t from, std::deque<uint16_t> targets) {
        std::lock_guard lock(mutex_);
        jumps_[from] = std::move(targets);
    }
    void setPc(uint16_t pc) {
        std::lock_guard lock(mutex_);
        pc_ = pc;
    }
    uint16_t pc() const {
        std::lock_guard lock(mutex_);
        return pc_;
    }
    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    int pollsWhileRunning() const {
        std::lock_guard lock(mutex_);
        return pollsWhileRunning_;
    }
    int stopBytesWhileHalted() const {
        std::lock_guard lock(mutex_);
        return stopBytesWhileHalted_;
    }
    int busyReplies() const {
        std::lock_guard lock(mutex_);
        return busyReplies_;
    }
    // Answers nothing to slot requests for this slot (the monitor refuses it).
    void refuseSlot(int slot) {
        std::lock_guard lock(mutex_);
        refusedSlot_ = slot;
    }

    void attach(ScriptedSerial &port) {
        port.responder = [this](std::span<const uint8_t> w) { return respond(w); };
    }

    Bytes respond(std::span<const uint8_t> w) {
        std::lock_guard lock(mutex_);
        if (w.empty()) return {};
        switch (w[0]) {
        case 0x11:
            if (running_) {
                ++pollsWhileRunning_;
                return {};
            }
            syncAnswer_ = static_cast<uint8_t>(~syncAnswer_);
            return {static_cast<uint8_t>(~syncAnswer_)};
        case 0x1B:
            if (!running_) ++stopBytesWhileHalted_;
            running_ = false;
            return {};
        default: break;
        }
        if (running_) {
            ++busyReplies_;
            return ack(kBusy);
        }
        switch (w[0]) {
        case 0x06:
            if (w[2] == refusedSlot_) return ack(1);
            slots_[w[2]] = w[1] == 0 ? std::optional<uint16_t>(word(w[4], w[5])) : std::nullopt;
            return ack();
        case 0x08:
            if (w[1] == 1) return registerBlock();
            return run(word(w[4], w[5]), w[6] == 5 ? std::optional<uint16_t>(word(w[7], w[8])) : std::nullopt);
        case 0x0C:
            pc_ = next(pc_);
            return ack(0, static_cast<uint8_t>(pc_ >> 8), static_cast<uint8_t>(pc_));
        case 0x04:
            if (w[1] == 0) return dataReply({static_cast<uint8_t>(pc_ >> 8), static_cast<uint8_t>(pc_)});
            return dataReply(Bytes(w[4], 0));
        case 0x02:
            if (w[1] == 0) pc_ = word(w[2], w[3]);
            return ack();
        default: return ack();
        }
    }

private:
    static uint16_t word(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

    uint16_t next(uint16_t pc) {
        auto it = jumps_.find(pc);
        if (it == jumps_.end()) return static_cast<uint16_t>(pc + 1);
        const uint16_t to = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return to;
    }

    bool stopsAt(uint16_t pc, std::optional<uint16_t> stop) const {
        if (stop && *stop == pc) return true;
        for (const auto &slot : slots_)
            if (slot && *slot == pc) return true;
        return false;
    }

    // Executes from the start address until a loaded slot or the stop address; a program
    // that meets neither within the limit keeps running until the stop byte.
    Bytes run(uint16_t start, std::optional<uint16_t> stop) {
        ++runs_;
        pc_ = start;
        running_ = true;
        for (int executed = 0; executed < kRunLimit; ++executed) {
            pc_ = next(pc_);
            if (stopsAt(pc_, stop)) {
                running_ = false;
                break;
            }
        }
        return ack();
    }

    Bytes registerBlock() const {
        Bytes data(21, 0);
        data[12] = static_cast<uint8_t>(pc_ >> 8);
        data[13] = static_cast<uint8_t>(pc_);
        return dataReply(data);
    }

    static constexpr int kRunLimit = 10000;
    static constexpr uint8_t kBusy = 0x05;
    mutable std::mutex mutex_;
    std::map<uint16_t, std::deque<uint16_t>> jumps_;
    std::array<std::optional<uint16_t>, 10> slots_{};
    uint16_t pc_ = 0;
    bool running_ = false;
    uint8_t syncAnswer_ = 0x00;
    int runs_ = 0;
    int pollsWhileRunning_ = 0;
    int stopBytesWhileHalted_ = 0;
    int busyReplies_ = 0;
    int refusedSlot_ = -1;
};

} // namespace t51::test
