// A buffered writer on a file descriptor for the runner's outputs (the program's serial
// output, its prints and the trace), flushed at each line end and at the end of the run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

enum class SinkFlush : uint8_t { EveryByte, AtLineEnd, WhenFull };

class ByteSink {
public:
    ByteSink(int fd, SinkFlush flush) : fd_(fd), flush_(flush) { buffer_.reserve(kCapacity); }
    ~ByteSink() { flush(); }
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;

    void put(uint8_t byte)
    {
        buffer_.push_back(byte);
        if (buffer_.size() >= kCapacity || flush_ == SinkFlush::EveryByte ||
            (byte == '\n' && flush_ == SinkFlush::AtLineEnd))
            flush();
    }
    void write(std::string_view text)
    {
        for (char ch : text)
            put(static_cast<uint8_t>(ch));
    }
    // Writes what is buffered. A descriptor that cannot take more (a pseudo-terminal nobody
    // reads) loses the rest, which is counted.
    void flush();
    uint64_t dropped() const { return dropped_; }
    bool failed() const { return failed_; }

private:
    static constexpr size_t kCapacity = 4096;
    int fd_;
    SinkFlush flush_;
    std::vector<uint8_t> buffer_;
    uint64_t dropped_ = 0;
    bool failed_ = false;
};

} // namespace sim
