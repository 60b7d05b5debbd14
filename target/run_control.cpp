// PLACEHOLDER until the run control work lands.
#include "target/run_control.h"
namespace t51 {
uint32_t goStepExport(uint32_t, uint32_t, uint32_t *) { return 0; }
} // namespace t51
