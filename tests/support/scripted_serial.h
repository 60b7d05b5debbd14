// A serial device for unit tests: records every write, serves scripted bytes, counts
// read calls, and can answer requests through a responder (a model of the monitor).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/serial_device.h"

namespace t51::test {

using Bytes = std::vector<uint8_t>;

class ScriptedSerial {
public:
    // Called with each write; what it returns lands in the receive queue at once.
    std::function<Bytes(std::span<const uint8_t> written)> responder;

    // Bytes that arrive just before read call number `call` (1-based, counted over the
    // device's life) is served.
    void arriveBeforeRead(int call, Bytes bytes) {
        std::lock_guard lock(mutex_);
        arrivals_[call] = std::move(bytes);
    }
    // Bytes already waiting in the receive queue.
    void queue(const Bytes &bytes) {
        std::lock_guard lock(mutex_);
        rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    }

    std::vector<Bytes> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void clearWrites() {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }
    int readCalls() const {
        std::lock_guard lock(mutex_);
        return readCalls_;
    }
    void resetReadCalls() {
        std::lock_guard lock(mutex_);
        readCalls_ = 0;
        arrivals_.clear();
    }
    Bytes pending() const {
        std::lock_guard lock(mutex_);
        return Bytes(rx_.begin(), rx_.end());
    }
    // Counted on whichever thread opens or lets go of the device last.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    uint32_t inQueue = 0, outQueue = 0;
    // Like a real port: a read that finds nothing waits this long per byte asked for for
    // bytes to arrive (0: it returns at once).
    std::chrono::milliseconds readWaitPerByte{0};
    LineSettings line{};
    // A port that cannot run at this rate refuses the line settings.
    uint32_t refusedBaudRate = 0;
    SerialTimeouts timeouts{};
    int purges = 0;

    // While held, every read call waits until release: the exchange that makes it keeps the
    // link's exchange lock for as long as the test needs.
    void holdReads() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void releaseReads() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    // Read calls waiting on the hold now.
    int readsHeld() const {
        std::lock_guard lock(mutex_);
        return waitingOnHold_;
    }

    size_t read(uint8_t *buffer, size_t n) {
        std::unique_lock lock(mutex_);
        if (held_) {
            ++waitingOnHold_;
            released_.wait(lock, [this] { return !held_; });
            --waitingOnHold_;
        }
        ++readCalls_;
        if (auto it = arrivals_.find(readCalls_); it != arrivals_.end()) {
            rx_.insert(rx_.end(), it->second.begin(), it->second.end());
            arrivals_.erase(it);
        }
        if (rx_.empty() && readWaitPerByte.count() > 0)
            arrived_.wait_for(lock, readWaitPerByte * static_cast<int>(n), [this] { return !rx_.empty(); });
        size_t k = 0;
        while (k < n && !rx_.empty()) {
            buffer[k++] = rx_.front();
            rx_.pop_front();
        }
        return k;
    }

    size_t write(const uint8_t *buffer, size_t n) {
        Bytes written(buffer, buffer + n);
        {
            std::lock_guard lock(mutex_);
            writes_.push_back(written);
        }
        // Called in place (not copied) so that a responder keeps its state across writes.
        if (responder) {
            Bytes reply = responder(written);
            std::lock_guard lock(mutex_);
            rx_.insert(rx_.end(), reply.begin(), reply.end());
            if (!reply.empty()) arrived_.notify_all();
        }
        return n;
    }

    void purgeReceive() {
        std::lock_guard lock(mutex_);
        rx_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable released_;
    bool held_ = false;
    int waitingOnHold_ = 0;
    std::vector<Bytes> writes_;
    std::deque<uint8_t> rx_;
    std::map<int, Bytes> arrivals_;
    int readCalls_ = 0;
};

// The device the driver owns; forwards to a ScriptedSerial that the test keeps.
class ScriptedSerialDevice final : public SerialDevice {
public:
    explicit ScriptedSerialDevice(std::shared_ptr<ScriptedSerial> s) : s_(std::move(s)) { ++s_->opens; }
    ~ScriptedSerialDevice() override { ++s_->closes; }
    bool setQueueSizes(uint32_t in, uint32_t out) override {
        s_->inQueue = in;
        s_->outQueue = out;
        return true;
    }
    bool getLineSettings(LineSettings &l) override {
        l = s_->line;
        return true;
    }
    bool setLineSettings(const LineSettings &l) override {
        if (s_->refusedBaudRate != 0 && l.baudRate == s_->refusedBaudRate) return false;
        s_->line = l;
        return true;
    }
    bool setTimeouts(const SerialTimeouts &t) override {
        s_->timeouts = t;
        return true;
    }
    bool purge() override {
        ++s_->purges;
        s_->purgeReceive();
        return true;
    }
    bool purgeReceive() override {
        s_->purgeReceive();
        return true;
    }
    size_t read(uint8_t *b, size_t n) override { return s_->read(b, n); }
    size_t write(const uint8_t *b, size_t n) override { return s_->write(b, n); }

private:
    std::shared_ptr<ScriptedSerial> s_;
};

// Builders of monitor replies.
inline Bytes ack(uint8_t status = 0, uint8_t b2 = 0, uint8_t b3 = 0) { return {0x06, status, b2, b3, 0, 0, 0x04}; }
inline Bytes dataReply(const Bytes &data) {
    Bytes r{0x02};
    uint8_t sum = 0x02;
    for (uint8_t b : data) {
        r.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    r.push_back(static_cast<uint8_t>(-sum));
    return r;
}

} // namespace t51::test
