// The adapter without the disassembler (program/disasm). CMake picks this file only when
// that library is missing.
#include "dap/adapter.h"

namespace t51::dap {

bool Adapter::disassemblyBuilt() { return false; }

void Adapter::onDisassemble(const Request &request) { fail(request, "this dbg51 is built without the disassembler"); }

} // namespace t51::dap
