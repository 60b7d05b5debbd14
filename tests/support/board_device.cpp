#include "tests/support/board_device.h"

#include <algorithm>

namespace t51::test {
namespace {

// While the program runs, the clock moves a millisecond at a time, so a read returns
// within a millisecond of board time after its bytes came out.
constexpr uint64_t kRunningStepUs = 1'000;

} // namespace

sim::EngineOptions BoardLine::realSpeed() {
    sim::EngineOptions options;
    options.sliceInstructions = 1'000;
    return options;
}

BoardLine::BoardLine(sim::EngineOptions options) : board_(std::move(options)) {
    // Called under the lock: the monitor hears requests only inside send and elapse.
    board_.monitor().onRequest = [this](const sim::ParsedRequest &request, uint64_t) {
        heard_.push_back({request.kind, request.bytes, board_.monitor().running()});
    };
}

std::vector<Bytes> BoardLine::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void BoardLine::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

std::vector<HeardRequest> BoardLine::heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
}

void BoardLine::clearHeard() {
    std::lock_guard lock(mutex_);
    heard_.clear();
}

int BoardLine::countHeard(const std::function<bool(const HeardRequest &)> &test) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(heard_.begin(), heard_.end(), test));
}

void BoardLine::pullReplies() {
    const Bytes out = board_.take();
    rx_.insert(rx_.end(), out.begin(), out.end());
}

size_t BoardLine::read(uint8_t *buffer, size_t n) {
    std::lock_guard lock(mutex_);
    // A zero total time-out returns what has arrived: a board that is never going to
    // answer must not hold the clock (and the test) for ever.
    const uint64_t totalMs = uint64_t{timeouts_.readTotalMultiplierMs} * n + timeouts_.readTotalConstantMs;
    const uint64_t deadline = board_.nowUs() + totalMs * 1'000;
    pullReplies();
    while (rx_.size() < n && board_.nowUs() < deadline) {
        const uint64_t now = board_.nowUs();
        const uint64_t next = board_.engine().nextDeadline();
        uint64_t step = deadline - now;
        if (next == 0) step = kRunningStepUs;
        else if (next != sim::BoardEngine::kNever) step = next > now ? next - now : 1;
        board_.elapse(std::min(step, deadline - now));
        pullReplies();
    }
    const size_t k = std::min(n, rx_.size());
    std::copy_n(rx_.begin(), k, buffer);
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(k));
    return k;
}

size_t BoardLine::write(const uint8_t *buffer, size_t n) {
    Bytes written(buffer, buffer + n);
    if (beforeWrite) beforeWrite(written);
    std::lock_guard lock(mutex_);
    writes_.push_back(written);
    board_.send(written);
    return n;
}

void BoardLine::purgeReceive() {
    std::lock_guard lock(mutex_);
    pullReplies();
    rx_.clear();
}

void BoardLine::setTimeouts(const SerialTimeouts &timeouts) {
    std::lock_guard lock(mutex_);
    timeouts_ = timeouts;
}

SerialTimeouts BoardLine::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

Bytes BoardLine::answer(std::span<const uint8_t> request) {
    std::lock_guard lock(mutex_);
    return board_.exchange(request);
}

BoardDevice::BoardDevice(std::shared_ptr<BoardLine> line) : line_(std::move(line)) { ++line_->opens; }

BoardDevice::~BoardDevice() { ++line_->closes; }

bool BoardDevice::getLineSettings(LineSettings &settings) {
    settings = settings_;
    return true;
}

bool BoardDevice::setLineSettings(const LineSettings &settings) {
    settings_ = settings;
    return true;
}

bool BoardDevice::setTimeouts(const SerialTimeouts &timeouts) {
    line_->setTimeouts(timeouts);
    return true;
}

bool BoardDevice::purge() {
    line_->purgeReceive();
    return true;
}

bool BoardDevice::purgeReceive() {
    line_->purgeReceive();
    return true;
}

size_t BoardDevice::read(uint8_t *buffer, size_t n) { return line_->read(buffer, n); }

size_t BoardDevice::write(const uint8_t *buffer, size_t n) { return line_->write(buffer, n); }

void loadCode(sim::InProcessBoard &board, uint16_t address, std::initializer_list<uint8_t> code) {
    for (uint8_t byte : code) board.cpu().setCode(address++, byte);
}

} // namespace t51::test
