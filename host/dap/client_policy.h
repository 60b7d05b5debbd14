// What a client of the adapter may do. The editor that started dbg51 on its own pipes is
// trusted; a client on a socket is whoever reached it, so it must prove itself with the
// token dbg51 holds before its first request is served, and may not name programs or
// libraries for dbg51 to run unless dbg51 was told to allow it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace t51::dap {

// The argument of the first request, initialize, that carries the token.
constexpr const char *kTokenArgument = "dbg51Token";
// The environment variable an editor may give the token in, rather than read dbg51's.
constexpr const char *kTokenVariable = "T51_DAP_TOKEN";
// A token given in the environment has at least this many characters.
constexpr size_t kMinTokenSize = 16;

struct ClientPolicy {
    std::string token;     // empty: none is asked
    bool toolPaths = true; // a launch may name the driver library and the sim51 program
};

// Compares in a time that depends on the lengths alone, so that how long a refusal takes
// tells nothing of how much of a guess was right.
bool sameToken(std::string_view given, std::string_view expected);
// 32 hex digits from the system's random source; empty with `error` set when it fails.
std::string makeToken(std::string &error);
// The launch argument that names something dbg51 would run or load ("driver", "sim51"),
// or empty when it names none.
std::string namedTool(const nlohmann::json &arguments);

} // namespace t51::dap
