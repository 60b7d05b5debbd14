#include "tests/integration/faults/fault_board.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace t51::faults {

namespace {
constexpr uint64_t kIdleWaitUs = 20'000;
constexpr uint64_t kHousekeepingUs = 250'000;
constexpr unsigned kSliceInstructions = 20'000;
} // namespace

bool RequestMatch::matches(const std::vector<uint8_t> &request) const {
    if (request.empty() || request[0] != command) return false;
    if (byte1 < 0) return true;
    return request.size() > 1 && request[1] == static_cast<uint8_t>(byte1);
}

FaultBoard::FaultBoard(std::vector<uint8_t> code, std::string linkPath)
    : linkPath_(std::move(linkPath)), cpu_(std::make_unique<sim::Cpu51>()) {
    cpu_->reset();
    for (size_t i = 0; i < code.size() && i < 0x10000; ++i) cpu_->setCode(static_cast<uint16_t>(i), code[i]);
    monitor_ = std::make_unique<sim::Monitor>(*cpu_);
    monitor_->onRequest = [this](const sim::ParsedRequest &request, uint64_t) { lastRequest_ = request.bytes; };
}

FaultBoard::~FaultBoard() { stop(); }

uint64_t FaultBoard::nowUs() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now() - epoch_).count()) + 1;
}

bool FaultBoard::start(std::string &error) {
    if (!pty_.open(linkPath_, error)) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make the wake-up pipe";
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void FaultBoard::stop() {
    if (thread_.joinable()) {
        stop_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int &fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::lock_guard lock(mutex_);
    pty_.close();
}

void FaultBoard::arm(RequestMatch match, Fault fault) {
    std::lock_guard lock(mutex_);
    match_ = match;
    fault_ = fault;
    shot_ = {};
}

void FaultBoard::disarm() {
    std::lock_guard lock(mutex_);
    match_.reset();
    fault_.reset();
}

Shot FaultBoard::shot() {
    std::lock_guard lock(mutex_);
    return shot_;
}

bool FaultBoard::running() {
    std::lock_guard lock(mutex_);
    return monitor_->running();
}

bool FaultBoard::replug(std::string &error) {
    std::lock_guard lock(mutex_);
    delayed_.clear();
    return pty_.open(linkPath_, error);
}

void FaultBoard::writeLine(const std::vector<uint8_t> &bytes) {
    const int fd = pty_.master();
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        else if (n < 0 && errno == EAGAIN) ::usleep(100);
    }
}

// The USB adapter is pulled: the line dies with the board's end of the pseudo-terminal.
void FaultBoard::pullPort() {
    pty_.close();
    delayed_.clear();
    shot_.portRemoved = true;
}

void FaultBoard::handleReplies(uint64_t nowUs) {
    for (sim::MonitorReply &reply : monitor_->takeReplies()) {
        if (!fault_ || !match_ || !match_->matches(lastRequest_)) {
            writeLine(reply.bytes);
            continue;
        }
        const Fault fault = *fault_;
        fault_.reset();
        match_.reset();
        shot_.fired = true;
        shot_.clean = reply.bytes;
        if (fault.kind == Fault::Kind::PortRemoved) {
            // In the middle of the exchange: part of the reply is on its way when the line dies.
            shot_.sent.assign(reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(reply.bytes.size() / 2));
            writeLine(shot_.sent);
            pullPort();
            return;
        }
        sim::FaultConfig config;
        config.seed = fault.seed;
        config.kinds = {fault.injected};
        config.ratePercent = 100;
        sim::FaultInjector injector(config);
        sim::FaultOutcome outcome = injector.apply(reply);
        shot_.applied = outcome.applied;
        for (sim::ReplyChunk &chunk : outcome.chunks) {
            shot_.sent.insert(shot_.sent.end(), chunk.bytes.begin(), chunk.bytes.end());
            if (chunk.delayUs == 0) {
                writeLine(chunk.bytes);
            } else {
                shot_.delayUs = chunk.delayUs;
                delayed_.emplace(nowUs + chunk.delayUs, std::move(chunk.bytes));
            }
        }
    }
}

void FaultBoard::serve() {
    uint8_t buffer[512];
    uint64_t lastHousekeeping = 0;
    while (!stop_.load()) {
        uint64_t waitUs = kIdleWaitUs;
        int master = -1;
        {
            std::lock_guard lock(mutex_);
            const uint64_t now = nowUs();
            while (!delayed_.empty() && delayed_.begin()->first <= now) {
                writeLine(delayed_.begin()->second);
                delayed_.erase(delayed_.begin());
                shot_.lateBytesOut = true;
            }
            if (monitor_->running()) {
                monitor_->runSlice(kSliceInstructions);
                handleReplies(now);
                waitUs = monitor_->running() ? 500 : 0;
            }
            if (!delayed_.empty()) waitUs = std::min(waitUs, delayed_.begin()->first > now ? delayed_.begin()->first - now : 0);
            monitor_->expire(now);
            if (now - lastHousekeeping > kHousekeepingUs) {
                pty_.releaseStaleExclusiveMark();
                lastHousekeeping = now;
            }
            master = pty_.master();
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>((waitUs + 999) / 1000));
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (master >= 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n && pty_.master() == master; ++i) {
                const uint64_t now = nowUs();
                monitor_->receive(buffer[i], now);
                handleReplies(now);
            }
        }
    }
}

} // namespace t51::faults
