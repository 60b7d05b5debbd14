// The client's connection: standard input and output, or one TCP client on 127.0.0.1.
// A reader thread turns the incoming bytes into messages for the session's thread;
// writes may come from any thread (the driver's texts arrive on the run thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dap/framing.h"

namespace t51::dap {

class Channel {
public:
    // Standard input and output. Standard output then goes to standard error for
    // everything else in the process, so that no stray print breaks the framing.
    static std::unique_ptr<Channel> standardStreams(std::string &error);
    // Waits for one client on 127.0.0.1:port (0: any free port, printed on standard error).
    static std::unique_ptr<Channel> acceptOne(int port, std::string &error);
    ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Starts the reader thread.
    void start();
    // Waits up to `milliseconds` for the next message or header fault; nullopt when none
    // came. After the end of the input, `ended()` is true and nothing more arrives.
    std::optional<Incoming> take(int milliseconds);
    bool ended() const;
    // Writes one framed message; false once the client has gone.
    bool write(const std::string &body);

private:
    Channel(int in, int out, int ownedSocket);
    void readLoop();

    int in_, out_, socket_;
    int wake_[2] = {-1, -1};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Incoming> queue_;
    bool ended_ = false;
    std::mutex writeMutex_;
    bool broken_ = false;
};

} // namespace t51::dap
