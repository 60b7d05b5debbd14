// wincheck: a small Windows host for the wine64 tier. It loads tether51.dll through
// LoadLibrary and drives it through its exports, as the host debugger does.
//
//   wincheck driver DLL COMPORT HEXFILE   download, memory in every class, a step, exit
//   wincheck windows DLL COMPORT          Ports, Timer and "Target Setup" from the inside
//   wincheck layout DLL COMPORT [FOLDER]   every control of the eight dialogs inside its window
//   wincheck size CX CY [CX CY...]        outer pixel size of CX x CY dialog-unit dialogs
//
// Each check prints "PASS name" or "FAIL name: detail"; the exit status is 0 only when
// every check passed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checks.h"

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "driver" && argc == 5) return wincheck::runDriverCheck(argv[2], std::atoi(argv[3]), argv[4]);
    if (mode == "windows" && argc == 4) return wincheck::runWindowsCheck(argv[2], std::atoi(argv[3]));
    if (mode == "layout" && (argc == 4 || argc == 5))
        return wincheck::runLayoutCheck(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : "");
    if (mode == "size" && argc >= 4 && argc % 2 == 0) {
        int status = 0;
        for (int i = 2; i + 1 < argc; i += 2)
            status |= wincheck::printDialogSize(std::atoi(argv[i]), std::atoi(argv[i + 1]));
        return status;
    }
    std::fprintf(stderr,
                 "usage: wincheck driver DLL COMPORT HEXFILE\n"
                 "       wincheck windows DLL COMPORT\n"
                 "       wincheck layout DLL COMPORT [FOLDER]\n"
                 "       wincheck size CX CY [CX CY...]\n");
    return 2;
}
