#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dap/channel.h"
#include "dap/peer_owner.h"

namespace t51::dap {
namespace {

// The reader holds at most this many messages: a client that floods the adapter waits
// for it rather than filling memory.
constexpr size_t kMaxQueued = 1024;

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Accepts connections until one passes `allowed`; the others are closed, with a line on
// standard error. Returns the client, or -1 with errno set.
template <typename Check>
int acceptFromThisUser(int listener, Check allowed) {
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        std::string why;
        if (allowed(client, why)) return client;
        std::fprintf(stderr, "dbg51: refused a connection: only uid %u may debug here (%s)\n",
                     static_cast<unsigned>(geteuid()), why.c_str());
        close(client);
    }
}

std::string readWhole(const char *path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TcpEndpoint endpointOf(const sockaddr_in &address) {
    TcpEndpoint endpoint;
    std::memcpy(endpoint.address.data(), &address.sin_addr.s_addr, 4);
    endpoint.port = ntohs(address.sin_port);
    return endpoint;
}

// Whether the socket at the far end of this TCP connection belongs to this user, looked up
// in the kernel's socket tables. No answer counts as another user.
bool tcpPeerIsThisUser(int client, std::string &why) {
    sockaddr_in ours{}, theirs{};
    socklen_t size = sizeof ours;
    if (getsockname(client, reinterpret_cast<sockaddr *>(&ours), &size) != 0) return false;
    size = sizeof theirs;
    if (getpeername(client, reinterpret_cast<sockaddr *>(&theirs), &size) != 0 || theirs.sin_family != AF_INET) {
        why = "no peer address";
        return false;
    }
    std::optional<uint32_t> owner;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"})
        if (!owner) owner = tcpSocketOwner(readWhole(table), endpointOf(theirs), endpointOf(ours));
    if (!owner) {
        why = "its socket is not in /proc/net/tcp: the owner cannot be told";
        return false;
    }
    why = "uid " + std::to_string(*owner);
    return *owner == geteuid();
}

} // namespace

Channel::Channel(int in, int out, int ownedSocket) : in_(in), out_(out), socket_(ownedSocket) {
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // A client that goes away must not end the adapter with SIGPIPE: the target is left
    // halted and the driver ended first.
    signal(SIGPIPE, SIG_IGN);
}

Channel::~Channel() {
    if (wake_[1] >= 0) {
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
    }
    if (reader_.joinable()) reader_.join();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
    if (socket_ >= 0) close(socket_);
}

std::unique_ptr<Channel> Channel::standardStreams(std::string &error) {
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0) {
        error = std::string("cannot keep standard output: ") + std::strerror(errno);
        return nullptr;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return std::unique_ptr<Channel>(new Channel(STDIN_FILENO, out, -1));
}

std::unique_ptr<TcpListener> TcpListener::open(int port, std::string &error, const Channel::Listening &listening) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // local editors only
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(listener);
        return nullptr;
    }
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    std::fprintf(stderr, "dbg51: debug adapter listening on 127.0.0.1:%u (for uid %u alone)\n", ntohs(address.sin_port),
                 static_cast<unsigned>(geteuid()));
    if (listening) listening(std::to_string(ntohs(address.sin_port)));
    return std::unique_ptr<TcpListener>(new TcpListener(listener));
}

TcpListener::~TcpListener() { close(listener_); }

std::unique_ptr<Channel> TcpListener::accept(std::string &error) {
    const int client = acceptFromThisUser(listener_, [](int socket, std::string &why) {
        return tcpPeerIsThisUser(socket, why);
    });
    if (client < 0) {
        error = std::string("no client connected: ") + std::strerror(errno);
        return nullptr;
    }
    const int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return std::unique_ptr<Channel>(new Channel(client, client, client));
}

std::unique_ptr<Channel> Channel::acceptOne(int port, std::string &error, const Listening &listening) {
    const std::unique_ptr<TcpListener> listener = TcpListener::open(port, error, listening);
    return listener ? listener->accept(error) : nullptr;
}

std::unique_ptr<Channel> Channel::acceptLocal(const std::string &path, std::string &error, const Listening &listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the socket path must have 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes";
        return nullptr;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    // bind makes the file and fails on any name already there, a link included, so nothing
    // of someone else's is followed or replaced. The mask makes the file this user's alone
    // from its first moment: connecting needs write access to it.
    const mode_t mask = umask(0177);
    const int bound = bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    umask(mask);
    if (bound != 0) {
        error = "cannot make the socket " + path + ": " + std::strerror(bindError) +
                (bindError == EADDRINUSE ? " (a file is there; dbg51 does not replace it)" : "");
        close(listener);
        return nullptr;
    }
    struct stat made {};
    lstat(path.c_str(), &made);
    // Removes the socket's file, if the name still is the file made here.
    const auto removeOurs = [&] {
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) unlink(path.c_str());
    };
    if (listen(listener, 4) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        removeOurs();
        close(listener);
        return nullptr;
    }
    std::fprintf(stderr, "dbg51: debug adapter listening on %s\n", path.c_str());
    if (listening) listening(path);
    const int client = acceptFromThisUser(listener, [](int socket, std::string &why) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            why = std::string("cannot tell who connected: ") + std::strerror(errno);
            return false;
        }
        why = "uid " + std::to_string(peer.uid);
        return peer.uid == geteuid();
    });
    const int acceptError = errno;
    removeOurs();
    close(listener);
    if (client < 0) {
        error = std::string("no client connected: ") + std::strerror(acceptError);
        return nullptr;
    }
    return std::unique_ptr<Channel>(new Channel(client, client, client));
}

void Channel::start() { reader_ = std::thread([this] { readLoop(); }); }

void Channel::readLoop() {
    // A socket's client could be anything that reaches it; the editor's pipes are its own.
    FrameReader frames(socket_ >= 0 ? Headers::Strict : Headers::Lenient);
    bool refused = false;
    char buffer[4096];
    while (!refused) {
        pollfd fds[2] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN)) break;
        const ssize_t n = read(in_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        frames.feed(buffer, static_cast<size_t>(n));
        Incoming incoming;
        while (frames.next(incoming)) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wait for room, but not past a shutdown: the wake pipe ends the wait.
            while (queue_.size() >= kMaxQueued) {
                lock.unlock();
                pollfd wake{wake_[0], POLLIN, 0};
                if (poll(&wake, 1, 10) > 0) return;
                lock.lock();
            }
            refused = incoming.kind == Incoming::Kind::Fatal;
            queue_.push_back(std::move(incoming));
            arrived_.notify_all();
        }
    }
    // Nothing more is read from a client that was refused; the adapter closes it.
    if (refused) shutdown(in_, SHUT_RD);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

std::optional<Incoming> Channel::take(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !queue_.empty() || ended_; });
    if (queue_.empty()) return std::nullopt;
    Incoming incoming = std::move(queue_.front());
    queue_.pop_front();
    return incoming;
}

bool Channel::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && queue_.empty();
}

void Channel::hangUp() {
    if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool Channel::write(const std::string &body) {
    const std::string framed = frameMessage(body);
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (broken_) return false;
    if (!writeAll(out_, framed.data(), framed.size())) broken_ = true;
    return !broken_;
}

} // namespace t51::dap
