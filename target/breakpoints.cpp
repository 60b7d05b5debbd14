// PLACEHOLDER until the breakpoint work lands.
#include "target/breakpoints.h"
namespace t51 {
uint32_t bpInfoExport(uint32_t, uint32_t *) { return 0; }
T51BreakpointRecord *breakFuncExport(uint32_t, uint32_t, uint32_t *, T51BreakpointRecord *) { return nullptr; }
} // namespace t51
