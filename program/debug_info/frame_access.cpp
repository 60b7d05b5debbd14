/*
 * Routes each access to r0 to r7 by the home recorded for that register: the target's own
 * register, a stack slot in internal RAM, or a refusal with an error text. registerIndex runs
 * first, and names outside the eight go straight to the target. The homes are a copy taken at
 * construction that nothing here updates, so they do not follow a target that runs on.
 */
#include "program/debug_info/frame_access.h"

namespace t51::program::debug {

int registerIndex(const std::string &name) {
    // The size test comes first so that both characters exist; "R7" gives 7, "r8" and "ar7" give
    // -1.
    if (name.size() != 2 || (name[0] != 'r' && name[0] != 'R') || name[1] < '0' || name[1] > '7') return -1;
    return name[1] - '0';
}

namespace {
std::string unknownText(const std::string &name, RegisterHome home) {
    // Callers handle Live and Slot themselves; any home but Dead would get the text for Lost.
    if (home == RegisterHome::Dead)
        return name + " holds nothing kept here: it holds what a call (or the caller) left, and the code sets it "
                      "before it reads it again";
    return name + " is unavailable in this frame: a call changed it and the caller saved it nowhere";
}
} // namespace

bool FrameAccess::registerKnown(const std::string &name) const {
    const int r = registerIndex(name);
    // The test for -1 must stay first: cast to size_t it would index far past the array.
    return r < 0 || registers_.home[static_cast<size_t>(r)] == RegisterHome::Live ||
           registers_.home[static_cast<size_t>(r)] == RegisterHome::Slot;
}

std::string FrameAccess::registerOwner(const std::string &name) const {
    const int r = registerIndex(name);
    return r < 0 ? std::string() : registers_.owner[static_cast<size_t>(r)];
}

bool FrameAccess::framePointer(uint8_t &value, std::string &error) {
    switch (registers_.framePointer) {
    case FramePointerHome::Current: return target_.framePointer(value, error);
    case FramePointerHome::Slot: return target_.read(Space::Idata, registers_.framePointerSlot, &value, 1, error);
    case FramePointerHome::Unknown: break;
    }
    error = "the frame pointer of this frame is unknown: the entry code of the reentrant function it called could not "
            "be read";
    return false;
}

bool FrameAccess::readRegister(const std::string &name, uint8_t &value, std::string &error) {
    const int r = registerIndex(name);
    if (r < 0) return target_.readRegister(name, value, error);
    switch (registers_.home[static_cast<size_t>(r)]) {
    case RegisterHome::Live: return target_.readRegister(name, value, error);
    // The slot is top minus the push's depth: with top 0x30 and one byte pushed after the
    // register, 0x2F.
    case RegisterHome::Slot: return target_.read(Space::Idata, registers_.slot[static_cast<size_t>(r)], &value, 1, error);
    case RegisterHome::Lost:
    case RegisterHome::Dead: break;
    }
    error = unknownText(name, registers_.home[static_cast<size_t>(r)]);
    return false;
}

bool FrameAccess::writeRegister(const std::string &name, uint8_t value, std::string &error) {
    const int r = registerIndex(name);
    if (r < 0) return target_.writeRegister(name, value, error);
    switch (registers_.home[static_cast<size_t>(r)]) {
    case RegisterHome::Live: return target_.writeRegister(name, value, error);
    // The caller's pop puts it back in the register.
    case RegisterHome::Slot: return target_.write(Space::Idata, registers_.slot[static_cast<size_t>(r)], &value, 1, error);
    // Refused before the target is touched, since the register no longer holds this frame's value.
    case RegisterHome::Lost:
    case RegisterHome::Dead: break;
    }
    error = unknownText(name, registers_.home[static_cast<size_t>(r)]);
    return false;
}

} // namespace t51::program::debug
