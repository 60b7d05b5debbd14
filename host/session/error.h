// Why something a debugger asked for did not happen: a kind that a front end may act on,
// and the message a user reads. Front ends word nothing here; they show `message` as it
// is (dbg51 prints it, the adapter puts it in an error response).
#pragma once

#include <string>
#include <utility>

namespace t51::session {

enum class ErrorKind {
    Argument, // what was asked for is malformed or out of range
    NotFound, // a name, reference or address that is not there
    Refused,  // not now: the target runs, there is no target, no caller to return to
    Target,   // the driver or the target did not do it
    LinkLost, // the board or the driver has gone; the session is over
};

struct Error {
    ErrorKind kind = ErrorKind::Target;
    std::string message;
};

inline Error argumentError(std::string message) { return {ErrorKind::Argument, std::move(message)}; }
inline Error notFound(std::string message) { return {ErrorKind::NotFound, std::move(message)}; }
inline Error refused(std::string message) { return {ErrorKind::Refused, std::move(message)}; }
inline Error targetError(std::string message) { return {ErrorKind::Target, std::move(message)}; }
inline Error linkLostError(std::string message) { return {ErrorKind::LinkLost, std::move(message)}; }

} // namespace t51::session
