// SDCC's pointers: space-specific ones (one byte into data, idata or a pdata page; two
// into code or xdata) and generic ones (two address bytes, then a tag naming the space).
#pragma once

#include <cstdint>
#include <string>

#include "program/debug_info/expression.h"

namespace t51::program::debug::cexpr {

// Where a pointer points: false with `error` for a generic pointer with an unknown tag.
bool pointerTarget(const Value &pointer, Space &space, uint32_t &address, std::string &error);
// The pointer's bytes as one number (a generic pointer's tag in bits 16 to 23).
uint64_t pointerRaw(const Value &pointer);
// A value of pointer type `type` (its head a pointer) pointing at `address` in `space`.
Value makePointer(const Type &type, Space space, uint32_t address);
// A generic pointer to a place in memory, of type "T *" for a `target` of type T; false
// with `error` for a place no pointer can hold.
bool addressOf(const Value &target, Value &pointer, std::string &error);
// The pointer moved by `delta` bytes: the address wraps within the pointer's width, a
// generic pointer keeps its tag.
Value movePointer(const Value &pointer, int64_t delta);

} // namespace t51::program::debug::cexpr
