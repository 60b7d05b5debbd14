// The fault matrix: every request the driver makes, under every fault sim51 can put on a
// reply (no reply, truncated, a corrupted byte, a bad status, garbage in front, a late reply)
// and under the port pulled out in the middle of the reply. Each cell checks that the export
// returns what it is meant to, does not write outside the host's buffer, ends within the
// time a silent monitor may cost, and that the next exchange works again. The board is
// sim51's own on a pseudo-terminal; its reply fault hook spoils the one reply a cell aims at.
//
// Run the binary directly to see the whole table; ctest runs one row per process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/monitor/fault_injector.h"
#include "sim/transport/pty_board.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/wait.h"
#include "tether51/host.h"


namespace {

using Clock = std::chrono::steady_clock;
using sim::FaultKind;

// ---- The board's program ------------------------------------------------------------

constexpr uint16_t kLoopAt = 0x0003;       // NOP NOP NOP, then SJMP $ here
constexpr uint16_t kBreakAt = 0x0002;
constexpr uint16_t kCodePattern = 0x1000;  // 4 KB of known code bytes for the code reads

uint8_t codeByte(uint32_t address) { return static_cast<uint8_t>(address * 7 + (address >> 8) + 3); }

std::vector<uint8_t> boardProgram() {
    std::vector<uint8_t> code(0x2000, 0x00);
    code[kLoopAt] = 0x80;
    code[kLoopAt + 1] = 0xFE;
    for (uint32_t a = kCodePattern; a < 0x2000; ++a) code[a] = codeByte(a);
    return code;
}

// ---- One fault on one reply ------------------------------------------------------------

// Which request's reply the fault lands on: the command byte, and byte 1 where it tells
// requests of one command apart (the space of a read or write, register block or run).
struct RequestMatch {
    uint8_t command = 0;
    int byte1 = -1; // -1: any
    bool matches(const std::vector<uint8_t> &request) const {
        if (request.empty() || request[0] != command) return false;
        return byte1 < 0 || (request.size() > 1 && request[1] == static_cast<uint8_t>(byte1));
    }
};

// One cell's fault: one of sim51's fault kinds, or the port pulled out mid-reply.
struct Fault {
    enum class Kind { Injected, PortRemoved };
    Kind kind = Kind::Injected;
    FaultKind injected = FaultKind::Drop;
    uint32_t seed = 1;
};

// What became of the armed fault.
struct Shot {
    bool fired = false;
    std::vector<uint8_t> sent; // what went (or will go) on the line
    uint64_t delayUs = 0;      // how long the sent bytes are held back
    bool portRemoved = false;
};

// The board's reply fault hook: the next reply to the matching request gets the fault and
// every other reply goes out clean, so the exchange after it shows whether the driver found
// its way back. A late reply is held by the board until the test releases it, once the
// export has returned: late by the order of events, not by a time the driver might beat
// or miss on a busy machine. The hook runs on the board's thread.
class OneShotFault {
public:
    void arm(RequestMatch match, Fault fault) {
        std::lock_guard lock(mutex_);
        match_ = match;
        fault_ = fault;
        shot_ = {};
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        fault_.reset();
    }
    Shot shot() {
        std::lock_guard lock(mutex_);
        return shot_;
    }
    sim::ReplyFaultHook hook() {
        return [this](const sim::ParsedRequest &request, const sim::MonitorReply &reply) { return pick(request, reply); };
    }

private:
    std::optional<sim::FaultOutcome> pick(const sim::ParsedRequest &request, const sim::MonitorReply &reply) {
        std::lock_guard lock(mutex_);
        if (!fault_ || !match_.matches(request.bytes)) return std::nullopt;
        const Fault fault = *fault_;
        fault_.reset();
        sim::FaultOutcome outcome = fault.kind == Fault::Kind::PortRemoved ? sim::pullLineMidReply(reply)
                                                                           : sim::injectFault(reply, fault.injected, fault.seed);
        if (fault.kind == Fault::Kind::Injected && fault.injected == FaultKind::Late)
            for (sim::ReplyChunk &chunk : outcome.chunks) chunk.delayUs = sim::ReplyChunk::kUntilReleased;
        shot_.fired = true;
        shot_.portRemoved = outcome.lineAfter == sim::LineAfter::Pulled;
        for (const sim::ReplyChunk &chunk : outcome.chunks) {
            shot_.sent.insert(shot_.sent.end(), chunk.bytes.begin(), chunk.bytes.end());
            shot_.delayUs = std::max(shot_.delayUs, chunk.delayUs);
        }
        return outcome;
    }

    std::mutex mutex_;
    RequestMatch match_;
    std::optional<Fault> fault_;
    Shot shot_;
};

// ---- Host buffers with guard bytes on both sides --------------------------------------

template <size_t N> struct Guarded {
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kGuardFill = 0xA5;
    static constexpr uint8_t kBodyFill = 0x5A;
    std::array<uint8_t, N + 2 * kGuard> raw;
    Guarded() {
        raw.fill(kGuardFill);
        std::fill(raw.begin() + kGuard, raw.begin() + kGuard + N, kBodyFill);
    }
    uint8_t *data() { return raw.data() + kGuard; }
    std::vector<uint8_t> body() const { return {raw.begin() + kGuard, raw.begin() + kGuard + N}; }
    bool bodyUntouched() const {
        for (size_t i = 0; i < N; ++i)
            if (raw[kGuard + i] != kBodyFill) return false;
        return true;
    }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (raw[i] != kGuardFill || raw[kGuard + N + i] != kGuardFill) return false;
        return true;
    }
};

// ---- Bounds: what a silent monitor may cost, from the link's read attempts ------------

constexpr double kAckBound = 0.7;            // 10 reads of at most 7 x 10 ms
constexpr double kRegisterBlockBound = 2.3;  // 23 reply bytes
constexpr double kLongWaitBound = 35.0;      // 500 reads of the acknowledgement
constexpr double kPollBound = 0.6;           // syncMonitor(1): 50 one-byte reads, then 10
constexpr double kStartSyncBound = 5.1;      // syncMonitor(10)
double readBound(uint32_t length) { return (length + 2) * 0.1; }
// The clean exchanges around the faulted one answer at once on a pseudo-terminal.
constexpr double kCleanAllowance = 0.5;

// ---- The table --------------------------------------------------------------------------

struct TableLine {
    std::string row, fault, outcome;
    double seconds = 0, bound = 0;
    bool ok = true;
};
std::vector<TableLine> &table() {
    static std::vector<TableLine> lines;
    return lines;
}

void printTable() {
    if (table().empty()) return;
    std::printf("\n%-22s %-10s %7s %7s  %-4s %s\n", "request", "fault", "time s", "bound s", "ok", "outcome");
    for (const TableLine &l : table())
        std::printf("%-22s %-10s %7.3f %7.2f  %-4s %s\n", l.row.c_str(), l.fault.c_str(), l.seconds, l.bound, l.ok ? "yes" : "NO",
                    l.outcome.c_str());
    int bad = 0;
    for (const TableLine &l : table()) bad += !l.ok;
    std::printf("%zu cases tried, %d not as expected\n\n", table().size(), bad);
    std::fflush(stdout);
}

struct TablePrinter : ::testing::Environment {
    void TearDown() override { printTable(); }
};
const auto *const kPrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

// ---- Faults of one cell ----------------------------------------------------------------

struct CellFault {
    const char *name;
    Fault fault;
};

Fault injected(FaultKind kind, uint32_t seed = 7) { return {Fault::Kind::Injected, kind, seed}; }

std::vector<CellFault> everyFault() {
    return {
        {"no reply", injected(FaultKind::Drop)},
        {"truncated", injected(FaultKind::Truncate)},
        {"corrupted", injected(FaultKind::Corrupt)},
        {"bad status", injected(FaultKind::Status)},
        {"garbage", injected(FaultKind::Garbage)},
        {"late", injected(FaultKind::Late)},
        {"port gone", {Fault::Kind::PortRemoved, FaultKind::Drop, 0}},
    };
}

// Whether the bytes the driver reads in its window make a reply the link accepts.
enum class ReplyForm { Ack, Data, SyncAnswer };
bool acceptedByTheLink(const Shot &shot, ReplyForm form, size_t length) {
    if (!shot.fired) return true;
    if (shot.portRemoved || shot.delayUs > 0 || shot.sent.size() < length) return false;
    const std::vector<uint8_t> r(shot.sent.begin(), shot.sent.begin() + static_cast<std::ptrdiff_t>(length));
    if (form == ReplyForm::Ack) return r[0] == 0x06 && r[1] == 0x00 && r[6] == 0x04;
    if (form == ReplyForm::Data) {
        unsigned sum = 0;
        for (uint8_t b : r) sum += b;
        return r[0] == 0x02 && (sum & 0xFF) == 0;
    }
    return true;
}

std::string hex(const std::vector<uint8_t> &bytes, size_t max = 8) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        out += (i ? " " : "") + std::string(b);
    }
    if (bytes.size() > max) out += " ..";
    return out;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- The host and the board -----------------------------------------------------------

// A descriptor of the test's own on the driver's terminal. The receive queue belongs to the
// terminal, not to a descriptor, so its count is what waits for the driver's next read: the
// late bytes the next exchange has to clear away. Opened before the driver takes the port
// for itself.
class ReceiveQueue {
public:
    ReceiveQueue() = default;
    ReceiveQueue(const ReceiveQueue &) = delete;
    ReceiveQueue &operator=(const ReceiveQueue &) = delete;
    ~ReceiveQueue() { close(); }
    bool open(const std::string &path) {
        close();
        fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int bytes() const {
        int n = -1;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return -1;
        return n;
    }

private:
    int fd_ = -1;
};

// How long a run that should end by itself is given before the test calls it hung: far
// beyond any cell's bound, so that only a hang reaches it.
constexpr auto kRunHangBound = std::chrono::seconds(60);

uintptr_t T51_CALL hostService(uint32_t, uintptr_t) { return 0; }

class FaultMatrix : public ::testing::Test {
protected:
    // What a row does in one cell.
    struct Row {
        std::string name;
        RequestMatch match;
        ReplyForm form = ReplyForm::Ack;
        size_t replyLength = 7;
        double bound = 0;                          // the faulted exchange's own bound
        bool mayRunOn = false;                     // the export waits for a stop: end it by a stop request
        std::function<void(int cell)> prepare;     // before the fault is armed
        std::function<uint32_t(int cell)> act;     // the export under the fault
        // Checks the export's outcome; accepted tells whether the faulted reply passed the
        // link's checks. Returns a short text for the table.
        std::function<std::string(int cell, uint32_t result, bool accepted, bool portGone)> check;
        std::function<void(int cell)> recover;     // the next exchange: must work
    };

    void SetUp() override {
        dir_ = "/tmp/t51-faults-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
        sim::BoardOptions options;
        options.code = boardProgram();
        options.link = dir_ + "/com1"; // follows the board across a re-plug
        options.replyFault = faults_.hook();
        board_ = std::make_unique<sim::PtyBoard>(std::move(options));
        ASSERT_TRUE(board_->start()) << board_->error();
        ASSERT_TRUE(queue_.open(board_->devicePath()));
        ::setenv("TETHER51_COM1", (dir_ + "/com1").c_str(), 1);
        std::strcpy(reinterpret_cast<char *>(targetRecord_ + T51_TARGET_RECORD_OPTIONS_OFFSET), "-S1 -B115200 -O0");
        ASSERT_EQ(EnumRo351(targetRecord_, 2), T51_ENUM_ANSWER);
        AG_Init(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(static_cast<HostWindowRecord *>(&window_)));
        AG_Init(T51_INIT_HOST_MESSAGE, 0x8051);
        AG_Init(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&hostService));
        AG_Init(T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&hostPc_));
        breakpoint_.flags = T51_BP_ENABLED;
        breakpoint_.address = 0xFF000000u | kBreakAt;
        breakpoint_.passCount = 1;
        breakpointHead_ = nullptr;
        AG_Init(T51_INIT_BREAKPOINT_LIST, reinterpret_cast<uintptr_t>(&breakpointHead_));
        AG_Init(T51_INIT_START, 0);
        expectLinkWorks("after start");
    }

    void TearDown() override {
        AG_Init(T51_INIT_EXIT, 0);
        queue_.close();
        board_->stop();
        ::unsetenv("TETHER51_COM1");
        [[maybe_unused]] const int rc = std::system(("rm -rf " + dir_).c_str());
    }

    // ---- Exports with guarded buffers ----

    uint32_t readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint32_t *errorAddress = nullptr) {
        T51AccessAddress record{address, 0xDEADBEEF};
        const uint32_t result = AG_MemAcc(T51_MEM_READ, buffer, &record, length);
        if (errorAddress) *errorAddress = record.errorAddress;
        return result;
    }
    uint32_t writeMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint32_t *errorAddress = nullptr) {
        T51AccessAddress record{address, 0xDEADBEEF};
        const uint32_t result = AG_MemAcc(T51_MEM_WRITE, buffer, &record, length);
        if (errorAddress) *errorAddress = record.errorAddress;
        return result;
    }
    void setPc(uint16_t pc) {
        uint32_t value = 0xFF000000u | pc;
        ASSERT_EQ(AG_RegAcc(2, T51_REG_PC, &value), T51_DONE);
    }
    uint16_t targetPc() { return board_->withCpu([](sim::Cpu51 &cpu) { return cpu.pc(); }); }

    // A read of external data that must return what the target holds.
    void expectLinkWorks(const char *when) {
        const uint16_t at = static_cast<uint16_t>(0x0400 + (++probe_ % 64) * 4);
        const std::array<uint8_t, 4> truth{uint8_t(probe_), uint8_t(probe_ * 3), uint8_t(~probe_), 0x42};
        board_->withCpu([&](sim::Cpu51 &cpu) {
            for (size_t i = 0; i < truth.size(); ++i) cpu.setExternal(static_cast<uint16_t>(at + i), truth[i]);
        });
        Guarded<4> buffer;
        ASSERT_EQ(readMemory(0x01000000u | at, buffer.data(), 4), T51_DONE) << "no link " << when;
        EXPECT_EQ(buffer.body(), std::vector<uint8_t>(truth.begin(), truth.end())) << when;
        EXPECT_TRUE(buffer.guardsIntact()) << when;
    }

    // Pulled port: a new one behind the same name, and a new start, as a user would do.
    void replugAndRestart() {
        ASSERT_TRUE(board_->replug()) << board_->error();
        ASSERT_TRUE(queue_.open(board_->devicePath()));
        AG_Init(T51_INIT_START, 0);
        expectLinkWorks("after the port came back");
    }

    // ---- One cell ----

    struct Timed {
        uint32_t result = 0;
        double seconds = 0;
        bool endedByStop = false;
        double cpuShare = 0; // of one core, while the export waited for a stop
    };

    // portPulled: the cell pulls the port, so the run can only end by a stop request, which
    // the host's user sends after the time a run is given (bound); CPU use is measured over
    // that wait. Any other run must end by itself; it is given until kRunHangBound.
    Timed timedAct(const Row &row, int cell, double bound, bool portPulled) {
        Timed t;
        const Clock::time_point begin = Clock::now();
        if (!row.mayRunOn) {
            t.result = row.act(cell);
            t.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            return t;
        }
        // A run blocks its thread until the target stops or a stop request comes; with the
        // port gone it can only end by a stop request, which the host's user sends.
        std::future<uint32_t> run = std::async(std::launch::async, [&] { return row.act(cell); });
        const double cpuBefore = processCpuSeconds();
        const auto given = portPulled ? std::chrono::duration<double>(bound) : std::chrono::duration<double>(kRunHangBound);
        if (run.wait_for(given) != std::future_status::ready) {
            const double waited = std::chrono::duration<double>(Clock::now() - begin).count();
            t.cpuShare = (processCpuSeconds() - cpuBefore) / waited;
            t.endedByStop = true;
            const Clock::time_point stopAt = Clock::now();
            EXPECT_EQ(AG_GoStep(T51_GO_STOP, 0, nullptr), T51_DONE) << "a stop request during a run returns 0";
            if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << row.name << ": the run did not end after a stop request";
                run.wait(); // cannot leave the thread behind
            }
            t.result = run.get();
            t.seconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
            return t;
        }
        t.result = run.get();
        t.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        return t;
    }

    void runRow(const Row &row, const std::vector<CellFault> &faults) {
        int cell = 0;
        for (const CellFault &f : faults) {
            ++cell;
            SCOPED_TRACE(row.name + " / " + f.name);
            if (row.prepare) row.prepare(cell);
            if (::testing::Test::HasFatalFailure()) return;
            faults_.arm(row.match, f.fault);
            const double bound = row.bound + kCleanAllowance;
            const Timed t = timedAct(row, cell, bound, f.fault.kind == Fault::Kind::PortRemoved);
            const Shot shot = faults_.shot();
            faults_.disarm();

            TableLine line{row.name, f.name, "", t.seconds, bound, true};
            const int failuresBefore = failureCount();
            EXPECT_TRUE(shot.fired) << "the fault never reached the line: the cell proves nothing";
            const bool portGone = shot.portRemoved;
            const bool accepted = acceptedByTheLink(shot, row.form, row.replyLength);
            lastShot_ = shot;
            std::string outcome = row.check(cell, t.result, accepted, portGone);
            if (t.endedByStop && !portGone) ADD_FAILURE() << "the run did not end by itself after the fault";
            // The time against the bound is a figure in the printed table, never an assertion:
            // a busy machine stretches it without anything being wrong. A hang is caught by
            // the run cells' own bound and, for the rest, by the test's time-out.
            if (t.endedByStop) {
                char text[96];
                std::snprintf(text, sizeof text, "; ended by a stop request (time from it), %.0f%% CPU while waiting",
                              100 * t.cpuShare);
                outcome += text;
            }
            if (shot.fired && f.fault.kind == Fault::Kind::Injected && f.fault.injected != FaultKind::Drop)
                outcome += " [sent " + hex(shot.sent) + "]";

            if (f.fault.injected == FaultKind::Late && f.fault.kind == Fault::Kind::Injected && shot.fired) {
                // The export has returned, so the driver has given that reply up: now it
                // comes, and waits in the receive queue for the next exchange.
                board_->withEngine([](sim::BoardEngine &e) { e.releaseHeld(); });
                const int late = static_cast<int>(shot.sent.size());
                EXPECT_TRUE(t51::test::waitUntil([&] { return queue_.bytes() >= late; }))
                    << "the late bytes never reached the driver's receive queue (" << queue_.bytes() << " of " << late << ")";
                outcome += "; late bytes in the queue before the next exchange";
            }
            if (portGone) {
                // With the port gone the next exchange fails at once, and works once it is back.
                Guarded<1> b;
                uint32_t error = 0;
                const Clock::time_point begin = Clock::now();
                EXPECT_EQ(readMemory(0x01000010, b.data(), 1, &error), T51_READ_FAILED);
                EXPECT_LE(std::chrono::duration<double>(Clock::now() - begin).count(), 2 * readBound(1) + 1.0);
                EXPECT_TRUE(b.bodyUntouched() && b.guardsIntact());
                replugAndRestart();
                outcome += "; next read fails at once, works after re-plug";
            }
            recoveryNote_.clear();
            if (row.recover) row.recover(cell);
            expectLinkWorks("after the fault");
            line.ok = failureCount() == failuresBefore;
            line.outcome = outcome + (line.ok ? "; next exchange works" : "") + recoveryNote_;
            table().push_back(line);
        }
    }

    static int failureCount() {
        const ::testing::TestResult *r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed();
        return n;
    }

    // ---- Rows shared by several spaces ----

    Row memoryReadRow(const char *name, uint8_t classTag, uint8_t space, uint32_t length, std::function<void(uint16_t, uint8_t)> poke) {
        Row row;
        row.name = name;
        row.match = {0x04, space};
        row.form = ReplyForm::Data;
        row.replyLength = length + 2;
        row.bound = readBound(length);
        auto at = [](int cell) { return static_cast<uint16_t>(0x30 + cell * 8); };
        auto value = [](int cell, uint32_t i) { return static_cast<uint8_t>(cell * 17 + i * 5 + 1); };
        row.prepare = [=, this](int cell) {
            for (uint32_t i = 0; i < length; ++i) poke(static_cast<uint16_t>(at(cell) + i), value(cell, i));
            // The recovery read sits elsewhere and holds other bytes, so that a late reply
            // taken as its answer would show.
            for (uint32_t i = 0; i < length; ++i) poke(static_cast<uint16_t>(at(cell) + 4 + i), static_cast<uint8_t>(~value(cell, i)));
        };
        row.act = [=, this](int cell) {
            buffer_ = Guarded<16>();
            return readMemory(T51_ADDRESS(classTag, at(cell)), buffer_.data(), length, &errorAddress_);
        };
        row.check = [=, this](int cell, uint32_t result, bool accepted, bool) {
            EXPECT_TRUE(buffer_.guardsIntact()) << "the driver wrote outside the host's buffer";
            if (accepted) {
                EXPECT_EQ(result, T51_DONE);
                std::vector<uint8_t> truth;
                for (uint32_t i = 0; i < length; ++i) truth.push_back(value(cell, i));
                EXPECT_EQ(std::vector<uint8_t>(buffer_.body().begin(), buffer_.body().begin() + length), truth);
                return std::string("0, data as the target holds");
            }
            EXPECT_EQ(result, T51_READ_FAILED);
            EXPECT_EQ(errorAddress_, T51_ADDRESS(classTag, at(cell)));
            EXPECT_TRUE(buffer_.bodyUntouched()) << "a failed read left bytes in the host's buffer";
            char text[64];
            std::snprintf(text, sizeof text, "2, error address %08X, buffer untouched", errorAddress_);
            return std::string(text);
        };
        row.recover = [=, this](int cell) {
            Guarded<16> again;
            ASSERT_EQ(readMemory(T51_ADDRESS(classTag, at(cell) + 4), again.data(), length), T51_DONE);
            for (uint32_t i = 0; i < length; ++i) EXPECT_EQ(again.data()[i], static_cast<uint8_t>(~value(cell, i))) << "byte " << i;
            EXPECT_TRUE(again.guardsIntact());
        };
        return row;
    }

    // A go-until run from 0 to the loop; the fault lands on one of its exchanges.
    Row goUntilRow(const char *name, RequestMatch match, ReplyForm form, size_t length, double bound) {
        Row row;
        row.name = name;
        row.match = match;
        row.form = form;
        row.replyLength = length;
        row.bound = bound;
        row.mayRunOn = true;
        row.prepare = [this](int) { setPc(0); };
        row.act = [](int) {
            uint32_t until = 0xFF000000u | kLoopAt;
            return AG_GoStep(T51_GO_UNTIL, 0, &until);
        };
        row.check = [this](int, uint32_t result, bool, bool portGone) {
            EXPECT_EQ(result, T51_DONE);
            if (portGone) return std::string("0");
            EXPECT_EQ(hostPc_, 0xFF000000u | kLoopAt) << "the host's program counter is where the target stopped";
            EXPECT_EQ(targetPc(), kLoopAt);
            return std::string("0, host PC = stop address");
        };
        return row;
    }

    OneShotFault faults_; // outlives the board, whose thread calls it
    ReceiveQueue queue_;
    std::unique_ptr<sim::PtyBoard> board_;
    std::string dir_;
    t51::test::RecordingWindow window_;
    uint8_t targetRecord_[T51_TARGET_RECORD_SIZE] = {};
    uint32_t hostPc_ = 0;
    T51BreakpointRecord breakpoint_{};
    T51BreakpointRecord *breakpointHead_ = nullptr;
    Guarded<16> buffer_;
    Guarded<4> regBuffer_;
    Shot lastShot_;
    std::string recoveryNote_;
    uint32_t errorAddress_ = 0;
    int probe_ = 0;
};

// ---- Rows ---------------------------------------------------------------------------------

TEST_F(FaultMatrix, SyncAtStart) {
    Row row;
    row.name = "sync (start)";
    row.match = {0x11};
    row.form = ReplyForm::SyncAnswer;
    row.replyLength = 1;
    row.bound = kStartSyncBound;
    row.act = [](int) { return AG_Init(T51_INIT_START, 0); };
    row.check = [this](int, uint32_t result, bool, bool portGone) {
        EXPECT_EQ(result, 0u);
        Guarded<1> b;
        const uint32_t r = readMemory(0x01000000, b.data(), 1);
        EXPECT_TRUE(b.guardsIntact());
        if (portGone) return std::string("0, link down");
        // A first answer that never came in time is followed by another try.
        if (lastShot_.sent.empty() || lastShot_.delayUs > 0) {
            EXPECT_EQ(r, T51_DONE) << "a later try should have synchronised";
        }
        if (r == T51_DONE) return std::string("0, a later try synchronised: link up");
        // A first answer that fails the pair ends the sync: no link until the next start.
        EXPECT_EQ(r, T51_READ_FAILED);
        AG_Init(T51_INIT_START, 0);
        return std::string("0, pair failed: link down until the next start, which works");
    };
    runRow(row, everyFault());
}

TEST_F(FaultMatrix, SyncWhileRunning) {
    runRow(goUntilRow("sync (run poll)", {0x11}, ReplyForm::SyncAnswer, 1, 2 * kPollBound), everyFault());
}

TEST_F(FaultMatrix, ReadExternalData) {
    runRow(memoryReadRow("read ext data", T51_CLASS_EXTERNAL_DATA, 2, 4,
                         [this](uint16_t a, uint8_t v) { board_->withCpu([&](sim::Cpu51 &c) { c.setExternal(a, v); }); }),
           everyFault());
}

TEST_F(FaultMatrix, ReadDirectData) {
    runRow(memoryReadRow("read direct data", T51_CLASS_DIRECT_DATA, 4, 4,
                         [this](uint16_t a, uint8_t v) { board_->withCpu([&](sim::Cpu51 &c) { c.setIndirect(static_cast<uint8_t>(a), v); }); }),
           everyFault());
}

TEST_F(FaultMatrix, ReadIndirectData) {
    runRow(memoryReadRow("read indirect data", T51_CLASS_INDIRECT_DATA, 1, 4,
                         [this](uint16_t a, uint8_t v) { board_->withCpu([&](sim::Cpu51 &c) { c.setIndirect(static_cast<uint8_t>(a), v); }); }),
           everyFault());
}

TEST_F(FaultMatrix, ReadCode) {
    // A code read fetches at least 64 bytes, and keeps them in the driver's cache: a failed
    // fetch must leave nothing behind there.
    Row row;
    row.name = "read code";
    row.match = {0x04, 5};
    row.form = ReplyForm::Data;
    row.replyLength = 66;
    row.bound = readBound(64);
    auto at = [](int cell) { return static_cast<uint32_t>(kCodePattern + cell * 0x100); };
    row.act = [=, this](int cell) { buffer_ = Guarded<16>(); return readMemory(0xFF000000u | at(cell), buffer_.data(), 16, &errorAddress_); };
    row.check = [=, this](int cell, uint32_t result, bool accepted, bool) {
        EXPECT_TRUE(buffer_.guardsIntact());
        if (accepted) {
            EXPECT_EQ(result, T51_DONE);
            for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer_.data()[i], codeByte(at(cell) + i));
            return std::string("0, code as the target holds");
        }
        EXPECT_EQ(result, T51_READ_FAILED);
        EXPECT_EQ(errorAddress_, 0xFF000000u | at(cell));
        EXPECT_TRUE(buffer_.bodyUntouched());
        char text[64];
        std::snprintf(text, sizeof text, "2, error address %08X, buffer untouched", errorAddress_);
        return std::string(text);
    };
    row.recover = [=, this](int cell) {
        Guarded<64> again;
        ASSERT_EQ(readMemory(0xFF000000u | at(cell), again.data(), 64), T51_DONE);
        for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(again.data()[i], codeByte(at(cell) + i)) << "cache holds a bad byte at " << i;
        EXPECT_TRUE(again.guardsIntact());
    };
    runRow(row, everyFault());
}

TEST_F(FaultMatrix, ReadProgramCounter) {
    // The control space is read for the stop program counter after every run.
    runRow(goUntilRow("read PC (control)", {0x04, 0}, ReplyForm::Data, 4, readBound(2)), everyFault());
}

TEST_F(FaultMatrix, WriteMemory) {
    Row row;
    row.name = "write ext data";
    row.match = {0x02, 2};
    row.bound = kAckBound;
    auto at = [](int cell) { return static_cast<uint16_t>(0x0800 + cell * 8); };
    row.act = [=, this](int cell) {
        buffer_ = Guarded<16>();
        for (int i = 0; i < 4; ++i) buffer_.data()[i] = static_cast<uint8_t>(cell * 11 + i);
        return writeMemory(0x01000000u | at(cell), buffer_.data(), 4, &errorAddress_);
    };
    row.check = [=, this](int cell, uint32_t result, bool accepted, bool) {
        EXPECT_TRUE(buffer_.guardsIntact());
        if (accepted) {
            EXPECT_EQ(result, T51_DONE);
            EXPECT_EQ(errorAddress_, 0u);
            return std::string("0");
        }
        EXPECT_EQ(result, T51_WRITE_FAILED);
        EXPECT_EQ(errorAddress_, 0x01000000u | at(cell));
        char text[48];
        std::snprintf(text, sizeof text, "5, error address %08X", errorAddress_);
        return std::string(text);
    };
    row.recover = [=, this](int cell) {
        // A write and its read-back: an acknowledgement left over from the fault, taken as
        // this write's, would leave the real one to spoil the read.
        Guarded<4> data;
        for (int i = 0; i < 4; ++i) data.data()[i] = static_cast<uint8_t>(0xC0 + cell + i);
        ASSERT_EQ(writeMemory(0x01000000u | (at(cell) + 4), data.data(), 4), T51_DONE);
        Guarded<4> back;
        ASSERT_EQ(readMemory(0x01000000u | (at(cell) + 4), back.data(), 4), T51_DONE);
        EXPECT_EQ(back.body(), data.body());
        board_->withCpu([&](sim::Cpu51 &cpu) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(cpu.external(static_cast<uint16_t>(at(cell) + 4 + i)), data.data()[i]);
        });
    };
    runRow(row, everyFault());
}

TEST_F(FaultMatrix, RegisterBlock) {
    Row row;
    row.name = "register block";
    row.match = {0x08, 1};
    row.form = ReplyForm::Data;
    row.replyLength = 23;
    row.bound = kRegisterBlockBound;
    row.prepare = [this](int cell) {
        // A register write marks the driver's copy stale, so the next read asks the target.
        uint8_t acc = static_cast<uint8_t>(0x10 + cell);
        ASSERT_EQ(AG_RegAcc(2, T51_REG_ACC, &acc), T51_DONE);
    };
    row.act = [this](int) { regBuffer_ = Guarded<4>(); return AG_RegAcc(1, T51_REG_PC, regBuffer_.data()); };
    row.check = [this](int, uint32_t result, bool accepted, bool) {
        // A register block that did not arrive is a failed read: the last copy is handed
        // over, but not as read.
        EXPECT_EQ(result, accepted ? uint32_t{T51_DONE} : uint32_t{T51_READ_FAILED});
        EXPECT_TRUE(regBuffer_.guardsIntact());
        uint32_t pc = 0;
        std::memcpy(&pc, regBuffer_.data(), 4);
        if (accepted) {
            EXPECT_EQ(pc, 0xFF000000u | targetPc());
        }
        EXPECT_EQ(pc >> 24, 0xFFu) << "a code address either way";
        char text[64];
        std::snprintf(text, sizeof text, "%u, PC %08X (%s)", result, pc, accepted ? "from the target" : "the driver's last copy");
        return std::string(text);
    };
    row.recover = [this](int cell) {
        uint8_t acc = static_cast<uint8_t>(0x80 + cell);
        ASSERT_EQ(AG_RegAcc(2, T51_REG_ACC, &acc), T51_DONE);
        Guarded<1> back;
        ASSERT_EQ(AG_RegAcc(1, T51_REG_ACC, back.data()), T51_DONE);
        EXPECT_EQ(back.data()[0], acc);
        EXPECT_EQ(board_->withCpu([](sim::Cpu51 &cpu) { return cpu.acc(); }), acc);
        EXPECT_TRUE(back.guardsIntact());
    };
    runRow(row, everyFault());
}

TEST_F(FaultMatrix, Step) {
    Row row;
    row.name = "step";
    row.match = {0x0C};
    row.bound = kAckBound;
    row.prepare = [this](int) { setPc(0); };
    row.act = [](int) { return AG_GoStep(T51_GO_STEP, 1, nullptr); };
    row.check = [this](int, uint32_t result, bool accepted, bool portGone) {
        EXPECT_EQ(result, T51_DONE);
        if (portGone) return std::string("0");
        // The monitor stepped whatever became of its acknowledgement; the closing register
        // refresh gives the host the program counter the target really has.
        EXPECT_EQ(targetPc(), 1);
        EXPECT_EQ(hostPc_, 0xFF000001u);
        return std::string(accepted ? "0, host PC 0001" : "0, step not confirmed; host PC 0001 from the refresh");
    };
    row.recover = [this](int) {
        ASSERT_EQ(AG_GoStep(T51_GO_STEP, 2, nullptr), T51_DONE);
        EXPECT_EQ(targetPc(), 3);
        EXPECT_EQ(hostPc_, 0xFF000003u);
    };
    runRow(row, everyFault());
}

TEST_F(FaultMatrix, Run) {
    runRow(goUntilRow("run", {0x08, 0}, ReplyForm::Ack, 7, kAckBound + kPollBound), everyFault());
}

TEST_F(FaultMatrix, BreakpointSlot) {
    Row row;
    row.name = "breakpoint slot";
    row.match = {0x06, 0}; // loading a slot before the run
    row.bound = kAckBound + kPollBound;
    row.mayRunOn = true;
    row.prepare = [this](int) {
        setPc(0);
        breakpoint_.passCount = 1;
        breakpointHead_ = &breakpoint_;
        breakpoint_.backLink = &breakpointHead_;
    };
    row.act = [](int) { return AG_GoStep(T51_GO, 0, nullptr); };
    row.check = [this](int, uint32_t result, bool, bool portGone) {
        EXPECT_EQ(result, T51_DONE);
        breakpointHead_ = nullptr;
        if (portGone) return std::string("0");
        // The monitor loaded the slot whatever became of its acknowledgement.
        EXPECT_EQ(hostPc_, 0xFF000000u | kBreakAt);
        EXPECT_EQ(targetPc(), kBreakAt);
        return std::string("0, stopped at the breakpoint");
    };
    row.recover = [this](int) {
        // The slots were cleared after the run: without breakpoints a run goes to its stop address.
        setPc(0);
        uint32_t until = 0xFF000000u | kLoopAt;
        ASSERT_EQ(AG_GoStep(T51_GO_UNTIL, 0, &until), T51_DONE);
        if (lastShot_.portRemoved) {
            // The clear after that run never reached the monitor; the restart's start flag
            // cleared the slot (see SlotLeftLoadedByALostPortIsClearedAtTheNextStart).
        }
        EXPECT_EQ(hostPc_, 0xFF000000u | kLoopAt);
    };
    runRow(row, everyFault());
}

// The port goes while the target runs with a breakpoint loaded, so the slot cannot be cleared
// after the run. Once the port is back and the driver started again, the start flag clears
// the monitor's slots: a run without breakpoints must not stop at the old one.
TEST_F(FaultMatrix, SlotLeftLoadedByALostPortIsClearedAtTheNextStart) {
    setPc(0);
    breakpoint_.passCount = 1;
    breakpointHead_ = &breakpoint_;
    breakpoint_.backLink = &breakpointHead_;
    faults_.arm({0x11}, {Fault::Kind::PortRemoved, FaultKind::Drop, 0});
    std::future<uint32_t> run = std::async(std::launch::async, [] { return AG_GoStep(T51_GO, 0, nullptr); });
    // The first poll of the run pulls the port; the run cannot end by itself after that.
    EXPECT_TRUE(t51::test::waitUntil([this] { return faults_.shot().portRemoved; })) << "no poll pulled the port";
    EXPECT_EQ(run.wait_for(std::chrono::seconds(2)), std::future_status::timeout) << "the run ended without its port";
    AG_GoStep(T51_GO_STOP, 0, nullptr);
    run.get();
    ASSERT_TRUE(faults_.shot().portRemoved);
    breakpointHead_ = nullptr;
    replugAndRestart();

    setPc(0);
    uint32_t until = 0xFF000000u | kLoopAt;
    ASSERT_EQ(AG_GoStep(T51_GO_UNTIL, 0, &until), T51_DONE);
    EXPECT_EQ(hostPc_, 0xFF000000u | kLoopAt) << "the run stopped at a breakpoint the host no longer has";
}

TEST_F(FaultMatrix, StartFlag) {
    Row row;
    row.name = "start flag";
    row.match = {0x10};
    row.bound = kAckBound;
    row.act = [](int) { return AG_Init(T51_INIT_START, 0); };
    row.check = [](int, uint32_t result, bool, bool portGone) {
        EXPECT_EQ(result, 0u);
        return std::string(portGone ? "0" : "0, connected (its answer is not looked at)");
    };
    runRow(row, everyFault());
}

// The long-wait acknowledgement is awaited with 500 read calls: a reply that never completes
// costs up to 35 s, so those cells run in the slow tier (label slow); the rest run in CI.
class LongWait : public FaultMatrix {
protected:
    Row row() {
        Row row;
        row.name = "long wait (erase)";
        row.match = {0x12};
        row.bound = kLongWaitBound;
        row.act = [this](int) {
            window_.messages.clear();
            return AG_Init(T51_INIT_FLASH_ERASE, 0);
        };
        row.check = [this](int, uint32_t result, bool, bool) {
            EXPECT_EQ(result, 0u);
            bool done = false;
            for (const auto &m : window_.messages) done |= m.text == "Flash Erase Done.\n";
            EXPECT_TRUE(done);
            return std::string("0, \"Flash Erase Done.\" shown");
        };
        return row;
    }
    static std::vector<CellFault> pick(bool silent) {
        std::vector<CellFault> out;
        for (const CellFault &f : everyFault()) {
            const bool costsTheWholeWait = f.fault.kind == Fault::Kind::Injected &&
                (f.fault.injected == FaultKind::Drop || f.fault.injected == FaultKind::Truncate || f.fault.injected == FaultKind::Late);
            if (costsTheWholeWait == silent) out.push_back(f);
        }
        return out;
    }
};

TEST_F(LongWait, AnsweredAtOnce) { runRow(row(), pick(false)); }
TEST_F(LongWait, SlowSilentMonitor) { runRow(row(), pick(true)); }

} // namespace
