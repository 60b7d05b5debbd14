// What the client sends, checked and read into plain records. Pure functions over JSON:
// a request that lacks what it needs is refused here with a message, before any of it
// reaches the target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/memory_location.h"
#include "session/error.h"

namespace t51::dap {

using Json = nlohmann::json;

struct Request {
    int64_t seq = 0;
    std::string command;
    Json arguments = Json::object();
};

enum class MessageKind { Request, Other, Invalid };

// A request, something that is not one (a response or event from the client, ignored), or
// an invalid message with `error` saying why and `seq` when the message had one.
MessageKind parseMessage(const std::string &body, Request &request, std::string &error);

// Reads a field of a request's arguments; a missing or mistyped required field throws a
// session::Error of kind Argument, which the dispatcher turns into an error response.
std::string requireString(const Json &arguments, const char *name);
std::string optionalString(const Json &arguments, const char *name, const std::string &fallback = {});
int64_t requireInteger(const Json &arguments, const char *name);
int64_t optionalInteger(const Json &arguments, const char *name, int64_t fallback);
bool optionalBool(const Json &arguments, const char *name, bool fallback);
const Json &requireArray(const Json &arguments, const char *name);
const Json &requireObject(const Json &arguments, const char *name);
// "granularity": "instruction" asks a step for one instruction, whatever the line.
bool byInstruction(const Json &arguments);

struct LaunchArguments {
    std::string program; // Intel HEX; may be empty for attach
    std::string port;    // "sim", a device path, or COMn
    uint32_t baud = 115200;
    std::optional<bool> download; // unset: the kind of port decides
    bool stopOnEntry = false;
    std::string driver;
    std::string sim51;    // where sim51 is, for port "sim"
    uint32_t simBaud = 0; // sim51 models an N-baud wire when set
    // Where the C sources are when they are not beside the program.
    std::vector<std::string> sourceDirectories;
};
LaunchArguments readLaunchArguments(const Json &arguments, bool attach);

// A memory reference: "C:0x0100", "X:0x0000", "D:0x81", "I:0x80" (class letter, then the
// offset), or an instruction reference, a plain code address ("0x0100"). No labels.
using MemoryReference = host::MemoryLocation;
bool parseMemoryReference(const std::string &text, MemoryReference &reference);
std::string formatMemoryReference(uint8_t memoryClass, uint32_t offset);

// Where `count` bytes at `base` + `offset` start, when all of them lie in a space of
// `size` bytes; nothing when any lies outside. No sum here can wrap, whatever the offset.
std::optional<uint32_t> placeBytes(uint32_t base, int64_t offset, uint64_t count, uint64_t size);

// A hit condition as a pass count: "3" fires at the third hit. Empty gives 1.
bool parsePassCount(const std::string &text, uint32_t &count);

std::string toBase64(const uint8_t *data, size_t size);
bool fromBase64(const std::string &text, std::vector<uint8_t> &data);

} // namespace t51::dap
