// What dbg51 needs from the operating system: Ctrl-C and line input (the board is
// session/board.h).
// POSIX and Win32 implementations live in *_posix.cpp and *_win32.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/board.h"

namespace t51::dbg51 {

// Ctrl-C: counted from a signal handler (POSIX) or console control handler (Windows), so
// that a run in progress can be stopped; it does not end dbg51.
void installInterruptHandler();
void noteInterrupt(); // called by the handler; safe in a signal handler
bool takeInterrupt(); // true once per Ctrl-C since the last call
void clearInterrupt();

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

class LineReader {
public:
    virtual ~LineReader() = default;
    // False at the end of the input. An interactive reader shows the prompt.
    virtual bool read(const std::string &prompt, std::string &line) = 0;
    // Tab completion: the candidates for the last word of the line typed so far. Readers
    // without line editing ignore it.
    using Completer = std::function<std::vector<std::string>(const std::string &line)>;
    virtual void setCompleter(Completer) {}
};
// Interactive: with line editing and history where the platform has them.
std::unique_ptr<LineReader> makeInteractiveReader();

using session::Board;
using session::defaultSimulatorPath;
using session::openSerialBoard;
using session::startSimulator;

} // namespace t51::dbg51
