// PLACEHOLDER until the configuration work lands.
#include "driver/options.h"
namespace t51 {
void formatOptions(char *) {}
int32_t enumRo351Export(void *, uint32_t) { return 0; }
int32_t dllZi3CapExport(uint32_t, void *) { return 0; }
} // namespace t51
