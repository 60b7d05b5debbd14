// PLACEHOLDER until the register file work lands.
#include "target/register_file.h"
namespace t51 {
void refreshRegisters() {}
uint32_t readStopPc() { return 0; }
uint32_t regAccExport(uint32_t, uint32_t, void *) { return 3; }
uint32_t allRegExport(uint32_t) { return 3; }
} // namespace t51
