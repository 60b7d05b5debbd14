// The twelve exports: C linkage, cdecl, undecorated names. Each is thin: it hands the
// call to the operation of its subsystem, which checks state and ends with checkLink.
#include <cstdarg>

#include "driver/requests.h"
#include "platform/dialog.h"
#include "tether51/host.h"

// The contract's declarations carry the visibility; a definition that drifts from them
// does not compile.
#define T51_EXPORT

extern "C" {

T51_EXPORT uint32_t T51_CALL AG_Init(uint32_t code, uintptr_t value) { return t51::initExport(code, value); }

T51_EXPORT uint32_t T51_CALL AG_MemAcc(uint32_t code, uint8_t *buffer, T51AccessAddress *address,
                                       uint32_t length) {
    return t51::memAccExport(code, buffer, address, length);
}

T51_EXPORT uint32_t T51_CALL AG_MemAtt(uint32_t code, uint32_t unused, uintptr_t *inOut) {
    return t51::memAttExport(code, unused, inOut);
}

T51_EXPORT uint32_t T51_CALL AG_RegAcc(uint32_t code, uint32_t regNumber, void *value) {
    return t51::regAccExport(code, regNumber, value);
}

T51_EXPORT uint32_t T51_CALL AG_AllReg(uint32_t code, void *) { return t51::allRegExport(code); }

T51_EXPORT uint32_t T51_CALL AG_BpInfo(uint32_t code, uint32_t *address) { return t51::bpInfoExport(code, address); }

T51_EXPORT T51BreakpointRecord *T51_CALL AG_BreakFunc(uint32_t code, uint32_t reserved, uint32_t *address,
                                                      T51BreakpointRecord *record) {
    return t51::breakFuncExport(code, reserved, address, record);
}

T51_EXPORT uint32_t T51_CALL AG_GoStep(uint32_t code, uint32_t count, uint32_t *address) {
    return t51::goStepExport(code, count, address);
}

T51_EXPORT uint32_t T51_CALL AG_Serial(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    return t51::serialExport(code, a, b, c);
}

T51_EXPORT uint32_t T51_CALL AG_HistFunc(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

T51_EXPORT int32_t T51_CALL EnumRo351(void *targetRecord, uint32_t code) {
    return t51::enumRo351Export(targetRecord, code);
}

T51_EXPORT int32_t T51_CALL DllZi3Cap(uint32_t code, void *setupRecord) {
    return t51::dllZi3CapExport(code, setupRecord);
}

#if !defined(_WIN32)
// The one export added outside Windows: a host installs the user that answers the
// driver's headless dialogs, and gets the calls to look at them.
T51_EXPORT const T51DialogAccess *t51SetDialogUser(T51DialogUser *user) { return t51::setDialogUser(user); }

T51_EXPORT const char *t51LinkFailure(void) { return t51::linkFailureText(); }
#endif

} // extern "C"
