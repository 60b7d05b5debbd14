// The exports' requests, one function per export: each decodes the host's code, hands the
// work to target_access/, flash/ or periph/ over the driver's state, and translates what comes
// back into the host's integer results. A new request code is added here.
#pragma once

#include <cstdint>

#include "tether51/host.h"

namespace t51 {

uint32_t initExport(uint32_t code, uintptr_t value);         // lifecycle.cpp
uint32_t serialExport(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
uint32_t memAccExport(uint32_t code, uint8_t *buffer, T51AccessAddress *address, uint32_t length); // memory_requests.cpp
uint32_t memAttExport(uint32_t code, uint32_t unused, uintptr_t *inOut);
uint32_t regAccExport(uint32_t code, uint32_t regNumber, void *value); // register_requests.cpp
uint32_t allRegExport(uint32_t code);
uint32_t bpInfoExport(uint32_t code, uint32_t *addressPointer); // breakpoint_requests.cpp
T51BreakpointRecord *breakFuncExport(uint32_t code, uint32_t reserved, uint32_t *addressPointer,
                                     T51BreakpointRecord *record);
uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer); // run_requests.cpp
int32_t enumRo351Export(void *record, uint32_t code);                           // options.cpp
int32_t dllZi3CapExport(uint32_t code, void *record);

// Why the last failed exchange failed, for a person; null while none has (lifecycle.cpp).
const char *linkFailureText();

// The register window's callbacks as the host calls them, over the driver's state.
uint32_t T51_CALL registerViewGetter(T51RegisterItem *item, uint32_t request);
uint32_t T51_CALL registerViewSetter(T51RegisterItem *item, const void *value);

} // namespace t51
