// Flash erase and download with progress and messages.
#pragma once

#include <cstdint>

#include "link/link_result.h"

namespace t51 {

struct DriverState;

// How programming the image ended.
enum class ProgramOutcome {
    Programmed,    // every non-blank block was acknowledged (also when there was none)
    BlockRefused,  // a block was not acknowledged; later blocks were not sent
    NoMemory,      // the image could not be allocated; nothing was sent
};

struct ProgramResult {
    ProgramOutcome outcome;
    uint32_t failedBlock; // code offset of the block that was not acknowledged
    LinkResult why;       // and why, with BlockRefused
};

void eraseFlash(DriverState &s);
void downloadFlash(DriverState &s);
ProgramResult programFlashImage(DriverState &s);

} // namespace t51
