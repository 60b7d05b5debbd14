// Calls a 32-bit function with its arguments pushed the cdecl way and measures what the
// call did to the stack: a cdecl callee leaves the arguments for the caller to pop, so
// the stack pointer after the call is where it was before it. A callee that pops them
// itself (stdcall) shows as 4 bytes per argument.
#pragma once

#include <cstdint>

extern "C" uint32_t probeCdeclCall(const void *function, const uint32_t *arguments, uint32_t count,
                                   int32_t *stackChange);
