// Flash erase and download with progress and messages.
#pragma once

#include <cstdint>

namespace t51 {

// How programming the image ended.
enum class ProgramOutcome {
    Programmed,    // every non-blank block was acknowledged (also when there was none)
    BlockRefused,  // a block was not acknowledged; later blocks were not sent
    NoMemory,      // the image could not be allocated; nothing was sent
};

struct ProgramResult {
    ProgramOutcome outcome;
    uint32_t failedBlock; // code offset of the block that was not acknowledged
};

void eraseFlash();
void downloadFlash();
ProgramResult programFlashImage();

} // namespace t51
