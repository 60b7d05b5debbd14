// The named pipe sim51 serves its board on under Windows, where the driver opens it in
// place of a COM port. Only the one who started sim51 may use it.
#pragma once

#include <windows.h>

#include <string>

namespace sim {

// "\\.\pipe\NAME" for the name given with --link (taken as it is when it already is a pipe
// path), or a random one that nobody can guess and take before us.
std::string boardPipeName(const std::string &link);

// Creates the pipe's one instance for overlapped I/O. It must be the first instance of that
// name, so a program that made the name earlier is refused rather than served in our stead;
// only this user may open it, and only from this machine. INVALID_HANDLE_VALUE with error set
// when it cannot be made.
HANDLE createBoardPipe(const std::string &name, std::string &error);

} // namespace sim
