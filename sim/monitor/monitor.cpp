#include "sim/monitor/monitor.h"

#include "sim/monitor/memory_spaces.h"

namespace sim {

namespace {
uint16_t word(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }
uint8_t high(uint16_t value) { return static_cast<uint8_t>(value >> 8); }
uint8_t low(uint16_t value) { return static_cast<uint8_t>(value); }
} // namespace

Monitor::Monitor(Cpu51 &cpu, uint64_t gapUs) : cpu_(cpu), parser_(gapUs) {}

std::vector<MonitorReply> Monitor::takeReplies() {
    std::vector<MonitorReply> out;
    out.swap(replies_);
    return out;
}

void Monitor::receive(uint8_t byte, uint64_t timeUs) {
    if (auto request = parser_.feed(byte, timeUs)) {
        if (onRequest) onRequest(*request, timeUs);
        handle(*request);
        lastRequest_ = std::move(*request);
    }
}

void Monitor::handle(const ParsedRequest &request) {
    switch (request.kind) {
    case ParsedRequest::Kind::Sync:
        // A running program keeps the monitor off the line: the driver's poll stays unanswered.
        if (running_) return;
        replies_.push_back({MonitorReply::Form::SyncAnswer, cmd::kSync, {static_cast<uint8_t>(nextSyncIsZero_ ? 0x00 : 0xFF)}});
        nextSyncIsZero_ = !nextSyncIsZero_;
        return;
    case ParsedRequest::Kind::Stop:
        if (running_) halt(HaltReason::StopByte);
        return;
    case ParsedRequest::Kind::BadChecksum:
        ack(request.bytes[0], Status::BadChecksum);
        return;
    case ParsedRequest::Kind::Frame:
        if (running_) {
            ack(request.bytes[0], Status::Busy);
            return;
        }
        handleFrame(request.bytes);
        return;
    }
}

void Monitor::handleFrame(std::span<const uint8_t> frame) {
    switch (frame[0]) {
    case cmd::kReadMemory: readMemory(frame); return;
    case cmd::kWriteMemory: writeMemory(frame); return;
    case cmd::kBreakpoint: setBreakpoint(frame); return;
    case cmd::kRegistersOrRun: registersOrRun(frame); return;
    case cmd::kStep: step(); return;
    case cmd::kStartFlag:
        startFlag_ = frame[1] != 0;
        // A debugger session begins: slots that an earlier session could not clear (its
        // port went away during a run) must not stop this session's runs.
        for (auto &slot : slots_) slot.reset();
        rebuildBreakpointMap();
        ack(frame[0], Status::Ok);
        return;
    case cmd::kLongWait:
        // The monitor has nothing slow to finish (flash writes are immediate here).
        ack(frame[0], Status::Ok);
        return;
    default:
        ack(frame[0], Status::UnknownRequest);
        return;
    }
}

// 04 space addrH addrL length checksum
void Monitor::readMemory(std::span<const uint8_t> frame) {
    const auto space = static_cast<Space>(frame[1]);
    const uint16_t address = word(frame[2], frame[3]);
    const uint8_t length = frame[4];
    const Status status = checkRange(space, address, length);
    if (status != Status::Ok) {
        ack(frame[0], status, frame[2], frame[3]);
        return;
    }
    std::vector<uint8_t> bytes(length);
    for (unsigned i = 0; i < length; ++i) bytes[i] = readByte(cpu_, space, static_cast<uint16_t>(address + i));
    data(frame[0], bytes);
}

// 02 space addrH addrL length data... checksum
void Monitor::writeMemory(std::span<const uint8_t> frame) {
    const auto space = static_cast<Space>(frame[1]);
    const uint16_t address = word(frame[2], frame[3]);
    const uint8_t length = frame[4];
    if (space == Space::Control && length == 0) {
        // A zero-length write in the control space sets the program counter to the address.
        cpu_.setPc(address);
        ack(frame[0], Status::Ok);
        return;
    }
    const Status status = checkRange(space, address, length);
    if (status != Status::Ok) {
        ack(frame[0], status, frame[2], frame[3]);
        return;
    }
    for (unsigned i = 0; i < length; ++i) writeByte(cpu_, space, static_cast<uint16_t>(address + i), frame[5 + i]);
    ack(frame[0], Status::Ok);
}

// 06 mode slot 00 addrH addrL checksum; mode 0 loads the slot, mode 3 clears it.
void Monitor::setBreakpoint(std::span<const uint8_t> frame) {
    const uint8_t mode = frame[1];
    const uint8_t slot = frame[2];
    if (mode != 0 && mode != 3) {
        ack(frame[0], Status::UnknownRequest);
        return;
    }
    if (slot >= kBreakpointSlots) {
        ack(frame[0], Status::OutOfRange);
        return;
    }
    if (mode == 0)
        slots_[slot] = word(frame[4], frame[5]);
    else
        slots_[slot].reset();
    rebuildBreakpointMap();
    ack(frame[0], Status::Ok);
}

// 08 01 01 00 00 00 00 00 00 F6: the register block.
// 08 00 01 05 pcH pcL (05 stopH stopL | 00 FF FF) checksum: run.
void Monitor::registersOrRun(std::span<const uint8_t> frame) {
    if (frame[1] == 1) {
        const std::array<uint8_t, reply::kRegisterBlockLength> block = registerBlock(cpu_);
        data(frame[0], block);
        return;
    }
    if (frame[1] != 0 || (frame[6] != 0x00 && frame[6] != 0x05)) {
        ack(frame[0], Status::UnknownRequest);
        return;
    }
    cpu_.setPc(word(frame[4], frame[5]));
    stopAddress_.reset();
    if (frame[6] == 0x05) stopAddress_ = word(frame[7], frame[8]);
    ack(frame[0], Status::Ok);
    running_ = true;
    firstInstruction_ = true;
    lastHalt_ = HaltReason::None;
}

void Monitor::step() {
    stepTraced();
    ack(cmd::kStep, Status::Ok, high(cpu_.pc()), low(cpu_.pc()));
}

unsigned Monitor::runSlice(unsigned maxInstructions) {
    unsigned done = 0;
    while (running_ && done < maxInstructions) {
        const uint16_t pc = cpu_.pc();
        // The instruction a run starts on always executes: a run leaves its start address
        // even when a slot or the stop address names it, as a go-until-here loop expects.
        if (!firstInstruction_) {
            if (breakAt_.test(pc)) {
                halt(HaltReason::Breakpoint);
                break;
            }
            if (stopAddress_ && *stopAddress_ == pc) {
                halt(HaltReason::StopAddress);
                break;
            }
        }
        firstInstruction_ = false;
        stepTraced();
        ++done;
    }
    return done;
}

void Monitor::stepTraced() {
    if (!onInstruction) {
        cpu_.step();
        return;
    }
    const uint16_t pc = cpu_.pc();
    const uint64_t cycles = cpu_.cycles(), instructions = cpu_.instructions();
    cpu_.step();
    onInstruction(cpu_, pc, cycles, instructions);
}

void Monitor::halt(HaltReason reason) {
    running_ = false;
    lastHalt_ = reason;
}

void Monitor::rebuildBreakpointMap() {
    breakAt_.reset();
    for (const auto &slot : slots_)
        if (slot) breakAt_.set(*slot);
}

void Monitor::ack(uint8_t request, Status status, uint8_t b2, uint8_t b3) {
    replies_.push_back({MonitorReply::Form::Ack, request, makeAck(status, b2, b3)});
}

void Monitor::data(uint8_t request, std::span<const uint8_t> bytes) {
    replies_.push_back({MonitorReply::Form::Data, request, makeDataReply(bytes)});
}

} // namespace sim
