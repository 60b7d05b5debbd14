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
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/wait.h"
#include "dap/adapter.h"
#include "dap/channel.h"
#include "dap/client_policy.h"
#include "dap/connection.h"
#include "dap/framing.h"
#include "dap/session.h"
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
    // Writes what the adapter still reads: one that closed the connection reads no more.
    void write(const std::string &bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // The next message; a discarded value when the adapter closed the connection or none
    // came within the bound against hangs (`closed` tells which).
    Json next() {
        Incoming incoming;
        while (!reader_.next(incoming)) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return Json(Json::value_t::discarded);
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                closed = n == 0 || errno == ECONNRESET;
                return Json(Json::value_t::discarded);
            }
            reader_.feed(buffer, static_cast<size_t>(n));
        }
        return Json::parse(incoming.text, nullptr, false);
    }
    bool closed = false;

private:
    int fd_;
    FrameReader reader_;
};

std::string request(int seq, const std::string &command, const std::string &arguments = "{}") {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"request","command":")" + command + R"(","arguments":)" +
           arguments + "}";
}

const std::string kToken = "5f0c2a9d41be7730c6a1d8e2f94b0e17";

TEST(AdapterSocket, AnswersWhatItCanOfHostileBodiesAndTheRequestAfterEach) {
    ScratchDirectory scratch;
    const std::string path = scratch / "dap.sock";
    Acceptor acceptor([&](std::string &error, const Channel::Listening &listening) {
        return Channel::acceptLocal(path, error, listening);
    });
    ASSERT_TRUE(acceptor.waitListening());
    Client client(connectUnix(path));
    acceptor.thread.join();
    ASSERT_NE(acceptor.channel, nullptr) << acceptor.error;
    Adapter adapter(*acceptor.channel, {}, ClientPolicy{kToken, false});
    std::thread serving([&] { adapter.serve(); });
    client.write(frameMessage(request(1, "initialize", R"({"dbg51Token":")" + kToken + "\"}")));
    ASSERT_TRUE(client.next().value("success", false));

    // A header that is not DAP's closes a socket's connection (the table below); a body
    // the reader refuses is answered, and the connection serves on.
    const std::string nested(100000, '['), closed(100000, ']');
    const struct {
        const char *what;
        std::string bytes;
        int errorFor; // the seq of the error response that comes first, or 0
    } cases[] = {
        {"a body that is not JSON", frameMessage("{\"seq\":"), 0},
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

// A target that counts how often one was opened: opening is where a launch starts sim51
// and loads the driver.
class CountedTarget : public TargetSession {
public:
    CountedTarget(SessionEvents &events, const session::ToolPaths &paths, std::atomic<int> &opened)
        : TargetSession(events, paths), opened_(opened) {}
    bool open(const LaunchArguments &, std::string &) override {
        ++opened_;
        return true;
    }
    void loadLabels(const std::string &) override {}
    uint32_t pc() override { return 0; }
    std::vector<host::RegisterValue> registers() override { return {}; }
    std::vector<std::string> panelNames() const override { return {}; }
    bool boardAlive() const override { return true; }
    std::string close() override { return {}; }

private:
    std::atomic<int> &opened_;
};

// A client connected to an adapter channel on TCP or on a Unix-domain socket.
struct Connected {
    std::unique_ptr<Channel> channel;
    int fd = -1;
    std::string error;
};

Connected connectThrough(bool tcp, const std::string &path) {
    std::function<std::unique_ptr<Channel>(std::string &, const Channel::Listening &)> accept =
        [&](std::string &error, const Channel::Listening &listening) {
            return tcp ? Channel::acceptOne(0, error, listening) : Channel::acceptLocal(path, error, listening);
        };
    Acceptor acceptor(accept);
    Connected connected;
    if (!acceptor.waitListening() || acceptor.where.empty()) return connected;
    connected.fd = tcp ? connectTcp(std::stoi(acceptor.where)) : connectUnix(path);
    acceptor.thread.join();
    connected.channel = std::move(acceptor.channel);
    connected.error = acceptor.error;
    return connected;
}

std::string initialize(const std::string &token) {
    return request(1, "initialize", R"({"adapterID":"tether51","dbg51Token":")" + token + "\"}");
}

// What a web page, a stray program or a client without the token sends to a socket: the
// connection is closed without acting (no session is opened, so no program is started and
// no library loaded), and dbg51 ends with status 1. The client with the token is served.
TEST(AdapterSocket, ClosesWithoutActingOnWhatIsNotATrustedClient) {
    const std::string init = initialize(kToken);
    const std::string attach = request(2, "attach", R"({"port":"sim"})");
    const std::string payload = frameMessage(init) + frameMessage(attach);
    const std::string length = "Content-Length: " + std::to_string(init.size()) + "\r\n";
    const std::string rest = init + frameMessage(attach);
    const struct {
        const char *what;
        std::string bytes;
        std::vector<std::string> answers; // the responses before the end, "SEQ ok|refused"
        bool closes;
        int opened;
    } cases[] = {
        {"a browser's POST",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: http://example.com\r\n"
         "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n" +
             payload,
         {}, true, 0},
        {"a DNS-rebinding Host", "Host: rebound.example.com:4711\r\n" + length + "\r\n" + rest, {}, true, 0},
        {"an Origin", length + "Origin: http://example.com\r\n\r\n" + rest, {}, true, 0},
        {"a header line over 4 KB", "Content-Length: " + std::string(5000, '0') + std::to_string(init.size()) +
             "\r\n\r\n" + rest, {}, true, 0},
        {"no token", frameMessage(request(1, "initialize", R"({"adapterID":"tether51"})")) + frameMessage(attach),
         {"1 refused"}, true, 0},
        {"a wrong token", frameMessage(initialize(std::string(32, '0'))) + frameMessage(attach), {"1 refused"}, true, 0},
        {"the token less its last digit", frameMessage(initialize(kToken.substr(0, 31))) + frameMessage(attach),
         {"1 refused"}, true, 0},
        {"a token that is not a string",
         frameMessage(request(1, "initialize", R"({"dbg51Token":5})")) + frameMessage(attach), {"1 refused"}, true, 0},
        {"an attach before initialize",
         frameMessage(request(2, "attach", R"({"port":"sim","dbg51Token":")" + kToken + "\"}")), {"2 refused"}, true,
         0},
        {"a launch naming sim51",
         frameMessage(init) + frameMessage(request(2, "launch", R"({"program":"a.hex","sim51":"/tmp/t51-run-me"})")),
         {"1 ok", "2 refused"}, true, 0},
        {"an attach naming the driver",
         frameMessage(init) + frameMessage(request(2, "attach", R"({"port":"sim","driver":"/tmp/t51-load-me.so"})")),
         {"1 ok", "2 refused"}, true, 0},
        {"the right token", payload + frameMessage(request(3, "disconnect")), {"1 ok", "2 ok", "3 ok"}, false, 1},
    };
    for (const bool tcp : {true, false}) {
        for (const auto &c : cases) {
            const std::string where = std::string(c.what) + (tcp ? " over TCP" : " over a Unix socket");
            ScratchDirectory scratch;
            Connected connected = connectThrough(tcp, scratch / "dap.sock");
            ASSERT_NE(connected.channel, nullptr) << where << ": " << connected.error;
            Client client(connected.fd);
            ChannelConnection connection(*connected.channel);
            std::atomic<int> opened{0};
            Adapter adapter(
                connection, {},
                [&](SessionEvents &events, const session::ToolPaths &paths) {
                    return std::make_unique<CountedTarget>(events, paths, opened);
                },
                ClientPolicy{kToken, false});
            int status = -1;
            std::thread serving([&] { status = adapter.serve(); });
            client.write(c.bytes);
            std::vector<std::string> answers;
            while (answers.size() < c.answers.size()) {
                const Json message = client.next();
                if (message.is_discarded()) break;
                if (message.value("type", "") == "response")
                    answers.push_back(std::to_string(message.value("request_seq", 0)) +
                                      (message.value("success", false) ? " ok" : " refused"));
            }
            EXPECT_EQ(answers, c.answers) << where;
            if (c.closes) {
                EXPECT_TRUE(client.next().is_discarded() && client.closed) << where << ": the connection stays open";
            }
            shutdown(connected.fd, SHUT_WR); // ends a session that was not refused
            serving.join();
            EXPECT_EQ(opened.load(), c.opened) << where;
            EXPECT_EQ(status, c.closes ? 1 : 0) << where;
        }
    }
}

} // namespace
} // namespace t51::dap
