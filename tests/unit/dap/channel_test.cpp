// The adapter's connections on real sockets: the Unix-domain socket made for this user
// alone, the TCP port that lets this user's clients in, and the adapter over such a
// connection answering hostile byte streams and then the request after each.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/wait.h"
#include "dap/adapter.h"
#include "dap/channel.h"
#include "dap/framing.h"
#include "dap/requests.h"

namespace t51::dap {
namespace {

class ScratchDirectory {
public:
    ScratchDirectory() {
        char name[] = "/tmp/t51-dap-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~ScratchDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

int connectUnix(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts on another thread; `where` is what the channel listens on, once it does.
struct Acceptor {
    std::atomic<bool> listening{false};
    std::string where;
    std::string error;
    std::unique_ptr<Channel> channel;
    std::thread thread;

    template <typename Accept> explicit Acceptor(Accept accept) {
        thread = std::thread([this, accept] {
            channel = accept(error, [this](const std::string &at) {
                where = at;
                listening = true;
            });
            listening = true; // also when it failed
        });
    }
    ~Acceptor() {
        if (thread.joinable()) thread.join();
    }
    bool waitListening() {
        // The bound is against a hang only; the wait ends as soon as the channel listens.
        return t51::test::waitUntil([this] { return listening.load(); }, std::chrono::seconds(30));
    }
};

TEST(AdapterSocket, UnixSocketIsThisUsersAloneAndGoneOnceTheClientIsIn) {
    ScratchDirectory scratch;
    const std::string path = scratch / "dap.sock";
    struct stat made {};
    Acceptor acceptor([&](std::string &error, const Channel::Listening &listening) {
        return Channel::acceptLocal(path, error, [&](const std::string &at) {
            lstat(at.c_str(), &made);
            listening(at);
        });
    });
    ASSERT_TRUE(acceptor.waitListening());
    ASSERT_EQ(acceptor.where, path) << acceptor.error;
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_uid, geteuid());
    const int client = connectUnix(path);
    ASSERT_GE(client, 0);
    acceptor.thread.join();
    ASSERT_NE(acceptor.channel, nullptr) << acceptor.error;
    struct stat after {};
    EXPECT_NE(lstat(path.c_str(), &after), 0) << "the socket's file is removed once the client is in";
    close(client);
}

TEST(AdapterSocket, UnixSocketNeverReplacesWhatIsThere) {
    ScratchDirectory scratch;
    const std::string file = scratch / "notes.txt", link = scratch / "link", dangling = scratch / "dangling";
    std::ofstream(file) << "keep me";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((scratch / "nowhere").c_str(), dangling.c_str()), 0);
    for (const std::string &path : {file, link, dangling}) {
        std::string error;
        EXPECT_EQ(Channel::acceptLocal(path, error), nullptr) << path;
        EXPECT_NE(error.find("a file is there"), std::string::npos) << error;
    }
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    struct stat st {};
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(stat((scratch / "nowhere").c_str(), &st), 0) << "nothing was made through the dangling link";
}

TEST(AdapterSocket, TcpPortTakesThisUsersClient) {
    Acceptor acceptor([](std::string &error, const Channel::Listening &listening) {
        return Channel::acceptOne(0, error, listening);
    });
    ASSERT_TRUE(acceptor.waitListening());
    ASSERT_FALSE(acceptor.where.empty()) << acceptor.error;
    const int client = connectTcp(std::stoi(acceptor.where));
    ASSERT_GE(client, 0);
    acceptor.thread.join();
    EXPECT_NE(acceptor.channel, nullptr) << "a client of the same user is let in";
    close(client);
}

// The client's side: writes bytes, reads whole messages.
class Client {
public:
    explicit Client(int fd) : fd_(fd) {}
    ~Client() { close(fd_); }
    void write(const std::string &bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // The next message; a discarded value when none came within the bound against hangs.
    Json next() {
        Incoming incoming;
        while (!reader_.next(incoming)) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return Json(Json::value_t::discarded);
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return Json(Json::value_t::discarded);
            reader_.feed(buffer, static_cast<size_t>(n));
        }
        return Json::parse(incoming.text, nullptr, false);
    }

private:
    int fd_;
    FrameReader reader_;
};

std::string request(int seq, const std::string &command, const std::string &arguments = "{}") {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"request","command":")" + command + R"(","arguments":)" +
           arguments + "}";
}

TEST(AdapterSocket, AnswersWhatItCanOfHostileStreamsAndTheRequestAfterEach) {
    ScratchDirectory scratch;
    const std::string path = scratch / "dap.sock";
    Acceptor acceptor([&](std::string &error, const Channel::Listening &listening) {
        return Channel::acceptLocal(path, error, listening);
    });
    ASSERT_TRUE(acceptor.waitListening());
    Client client(connectUnix(path));
    acceptor.thread.join();
    ASSERT_NE(acceptor.channel, nullptr) << acceptor.error;
    Adapter adapter(*acceptor.channel, {});
    std::thread serving([&] { adapter.serve(); });

    const std::string nested(100000, '['), closed(100000, ']');
    const struct {
        const char *what;
        std::string bytes;
        int errorFor; // the seq of the error response that comes first, or 0
    } cases[] = {
        {"no Content-Length", "Content-Type: json\r\n\r\n" + request(1, "threads"), 0},
        {"a negative length", "Content-Length: -5\r\n\r\n" + request(2, "threads"), 0},
        {"a ten-digit length", "Content-Length: 1234567890\r\n\r\n" + request(3, "threads"), 0},
        {"a header over 4 KB", "Content-Length: 2\r\nX-Pad: " + std::string(5000, 'a') + "\r\n\r\n{}", 0},
        {"conflicting lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x", 0},
        {"nested arguments", frameMessage(request(4, "evaluate", R"({"expression":)" + nested + closed + "}")), 4},
        {"invalid UTF-8", frameMessage(request(5, "evaluate", "{\"expression\":\"\xFF\xFE\"}")), 5},
    };
    int seq = 100;
    for (const auto &c : cases) {
        ++seq;
        client.write(c.bytes + frameMessage(request(seq, "threads")));
        Json message = client.next();
        if (c.errorFor) {
            ASSERT_FALSE(message.is_discarded()) << c.what;
            EXPECT_EQ(message.value("request_seq", 0), c.errorFor) << c.what;
            EXPECT_FALSE(message.value("success", true)) << c.what;
            EXPECT_EQ(message.value("command", ""), "evaluate") << c.what;
            EXPECT_NE(message.value("message", "").find("message"), std::string::npos) << message.dump();
            message = client.next();
        }
        ASSERT_FALSE(message.is_discarded()) << c.what;
        EXPECT_EQ(message.value("request_seq", 0), seq) << c.what << ": " << message.dump();
        EXPECT_TRUE(message.value("success", false)) << c.what;
    }
    client.write(frameMessage(request(999, "disconnect")));
    const Json last = client.next();
    EXPECT_EQ(last.value("request_seq", 0), 999);
    serving.join();
}

} // namespace
} // namespace t51::dap
