// PLACEHOLDER until the flash work lands.
#include "flash/flash_download.h"
namespace t51 {
void eraseFlash() {}
void downloadFlash() {}
} // namespace t51
