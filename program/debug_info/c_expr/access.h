// Values in their places: a symbol's place in this frame, reading a place's bytes through
// TargetAccess, and writing them back. A register this frame cannot know makes the value
// unavailable, and such a place cannot be written.
#pragma once

#include <string>
#include <vector>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/expression.h"

namespace t51::program::debug::cexpr {

// An aggregate larger than this is read only in part: its first elements are shown.
constexpr uint32_t kMaxBytesRead = 4096;
constexpr uint32_t kMaxElementsShown = 200;

// The number a loaded arithmetic value holds (a bit variable's 0 or 1 included).
Scalar decodeValue(const Value &value);

// Whether values are read (Values) or only their types worked out (Types): ptype's mode,
// which asks nothing of the target.
enum class Mode { Values, Types };

class Access {
public:
    Access(const DebugInfo &info, TargetAccess &target) : info_(info), target_(target) {}

    bool symbolValue(const Symbol &symbol, Value &value, Mode mode, std::string &error);
    // Reads the bytes of a value that has a place and none yet.
    bool load(Value &value, std::string &error);
    // False with `error` when the place cannot be written (a register this frame cannot
    // know, code memory, no place at all).
    bool writable(const Value &target, std::string &error) const;
    bool store(const Value &target, const std::vector<uint8_t> &bytes, std::string &error);

    const DebugInfo &info() const { return info_; }

private:
    void sharedHome(const Symbol &symbol, const Symbol &other, Place &place) const;

    const DebugInfo &info_;
    TargetAccess &target_;
};

} // namespace t51::program::debug::cexpr
