// PLACEHOLDER until the memory access work lands.
#include "target/memory_access.h"
namespace t51 {
uint32_t writeDirectData(const uint8_t *, uint32_t, uint32_t) { return 0; }
uint32_t memAccExport(uint32_t, uint8_t *, T51AccessAddress *, uint32_t) { return T51_NOT_HANDLED; }
} // namespace t51
