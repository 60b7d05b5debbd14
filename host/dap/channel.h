// The client's connection: standard input and output, one client of this user on a
// Unix-domain socket, or one client of this user on 127.0.0.1. A socket's stream is read
// strictly (see FrameReader): a header that is not DAP's ends it.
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
    // Called with what the channel listens on (the port, or the socket's path) once a
    // client can connect; it is also printed on standard error.
    using Listening = std::function<void(const std::string &where)>;
    // Waits for one client on 127.0.0.1:port (0: any free port). Whoever can reach the port
    // could start programs as this user through a launch, so a connection from a socket
    // owned by another user is closed, and the wait goes on.
    static std::unique_ptr<Channel> acceptOne(int port, std::string &error, const Listening &listening = {});
    // Waits for one client of this user on a Unix-domain socket made at `path`, readable and
    // writable by this user alone. A file already there is left alone and is an error; the
    // socket's file is removed once the client is in.
    static std::unique_ptr<Channel> acceptLocal(const std::string &path, std::string &error,
                                                const Listening &listening = {});
    ~Channel();
    friend class TcpListener;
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
    // Closes a socket's connection in both directions: the client sees its end, and
    // nothing more it sends is read. Standard input and output are left as they are.
    void hangUp();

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

// 127.0.0.1:port kept open across clients: a client the adapter refuses (a web page's
// request, a wrong token) is closed and the next one is waited for, so that whoever
// connects first cannot end the service the editor is about to use.
class TcpListener {
public:
    // Listens on 127.0.0.1:port (0: any free port).
    static std::unique_ptr<TcpListener> open(int port, std::string &error, const Channel::Listening &listening = {});
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;
    // The next client of this user (others are closed as they come); null with `error`
    // when the listener fails.
    std::unique_ptr<Channel> accept(std::string &error);

private:
    explicit TcpListener(int listener) : listener_(listener) {}
    int listener_;
};

} // namespace t51::dap
