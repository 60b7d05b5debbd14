#include "harness/driver_library.h"

#include <cstdlib>

namespace t51::host {

namespace {
template <typename F> void assign(F &out, void *symbol) { out = reinterpret_cast<F>(symbol); }
} // namespace

bool DriverLibrary::resolveExports(std::string &error) {
    bool complete = true;
    auto need = [&](auto &out, const char *name) {
        if (!complete) return;
        void *address = symbol(name);
        if (address == nullptr) {
            error = path_ + ": the driver has no export " + name;
            complete = false;
            return;
        }
        assign(out, address);
    };
    DriverExports &e = exports_;
    need(e.init, "AG_Init");
    need(e.memAcc, "AG_MemAcc");
    need(e.memAtt, "AG_MemAtt");
    need(e.regAcc, "AG_RegAcc");
    need(e.allReg, "AG_AllReg");
    need(e.bpInfo, "AG_BpInfo");
    need(e.breakFunc, "AG_BreakFunc");
    need(e.goStep, "AG_GoStep");
    need(e.serial, "AG_Serial");
    need(e.histFunc, "AG_HistFunc");
    need(e.dllZi3Cap, "DllZi3Cap");
    need(e.enumRo351, "EnumRo351");
    // Only drivers built outside Windows answer their dialogs through a headless user.
    if (complete) assign(e.setDialogUser, symbol("t51SetDialogUser"));
    if (complete) assign(e.linkFailure, symbol("t51LinkFailure"));
    return complete;
}


std::string defaultDriverPath(const std::string &buildTreePath) {
    if (const char *env = std::getenv("TETHER51_DRIVER"); env && *env) return env;
    const std::string beside = executableDirectory() + driverFileName();
    if (fileExists(beside) || buildTreePath.empty() || !fileExists(buildTreePath)) return beside;
    return buildTreePath;
}

} // namespace t51::host
