#include "dap/requests.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "program/mcs51/baud.h"
#include "program/mcs51/number.h"
#include "tether51/host.h"

namespace t51::dap {
namespace {

const Json *field(const Json &arguments, const char *name) {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(name);
    if (it == arguments.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void refuseArgument(const char *name, const std::string &what) {
    throw session::argumentError(std::string("argument '") + name + "' " + what);
}

} // namespace

MessageKind parseMessage(const std::string &body, Request &request, std::string &error) {
    const Json message = Json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        error = "the message is not valid JSON";
        return MessageKind::Invalid;
    }
    if (!message.is_object()) {
        error = "the message is not a JSON object";
        return MessageKind::Invalid;
    }
    const Json *seq = field(message, "seq");
    if (seq && seq->is_number_integer()) request.seq = seq->get<int64_t>();
    const Json *type = field(message, "type");
    if (!type || !type->is_string()) {
        error = "the message has no type";
        return MessageKind::Invalid;
    }
    if (type->get<std::string>() != "request") return MessageKind::Other;
    if (!seq || !seq->is_number_integer()) {
        error = "the request has no seq";
        return MessageKind::Invalid;
    }
    const Json *command = field(message, "command");
    if (!command || !command->is_string()) {
        error = "the request has no command";
        return MessageKind::Invalid;
    }
    request.command = command->get<std::string>();
    const Json *arguments = field(message, "arguments");
    if (arguments && !arguments->is_object()) {
        error = "the request's arguments are not an object";
        return MessageKind::Invalid;
    }
    request.arguments = arguments ? *arguments : Json::object();
    return MessageKind::Request;
}

std::string requireString(const Json &arguments, const char *name) {
    const Json *value = field(arguments, name);
    if (!value) refuseArgument(name, "is missing");
    if (!value->is_string()) refuseArgument(name, "must be a string");
    return value->get<std::string>();
}

std::string optionalString(const Json &arguments, const char *name, const std::string &fallback) {
    const Json *value = field(arguments, name);
    if (!value) return fallback;
    if (!value->is_string()) refuseArgument(name, "must be a string");
    return value->get<std::string>();
}

int64_t requireInteger(const Json &arguments, const char *name) {
    const Json *value = field(arguments, name);
    if (!value) refuseArgument(name, "is missing");
    if (!value->is_number_integer()) refuseArgument(name, "must be an integer");
    // Read as signed, a number above the signed range would come out negative.
    if (value->is_number_unsigned() && value->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        refuseArgument(name, "is out of range");
    return value->get<int64_t>();
}

int64_t optionalInteger(const Json &arguments, const char *name, int64_t fallback) {
    return field(arguments, name) ? requireInteger(arguments, name) : fallback;
}

bool optionalBool(const Json &arguments, const char *name, bool fallback) {
    const Json *value = field(arguments, name);
    if (!value) return fallback;
    if (!value->is_boolean()) refuseArgument(name, "must be true or false");
    return value->get<bool>();
}

const Json &requireArray(const Json &arguments, const char *name) {
    const Json *value = field(arguments, name);
    if (!value) refuseArgument(name, "is missing");
    if (!value->is_array()) refuseArgument(name, "must be an array");
    return *value;
}

const Json &requireObject(const Json &arguments, const char *name) {
    const Json *value = field(arguments, name);
    if (!value) refuseArgument(name, "is missing");
    if (!value->is_object()) refuseArgument(name, "must be an object");
    return *value;
}

bool byInstruction(const Json &arguments) { return optionalString(arguments, "granularity") == "instruction"; }

LaunchArguments readLaunchArguments(const Json &arguments, bool attach) {
    LaunchArguments a;
    a.program = attach ? optionalString(arguments, "program") : requireString(arguments, "program");
    a.port = optionalString(arguments, "port", "sim");
    if (a.port.empty()) refuseArgument("port", "must name a port: sim, a device path or COMn");
    const int64_t baud = optionalInteger(arguments, "baud", 115200);
    if (!program::mcs51::isBaudRate(baud)) refuseArgument("baud", "must be a rate from " + program::mcs51::baudRateRange());
    a.baud = static_cast<uint32_t>(baud);
    if (field(arguments, "download")) a.download = optionalBool(arguments, "download", false);
    if (attach && a.download.value_or(false)) refuseArgument("download", "is for launch; attach leaves the target's program as it is");
    a.stopOnEntry = optionalBool(arguments, "stopOnEntry", false);
    a.driver = optionalString(arguments, "driver");
    a.sim51 = optionalString(arguments, "sim51");
    const int64_t simBaud = optionalInteger(arguments, "simBaud", 0);
    if (simBaud != 0 && !program::mcs51::isBaudRate(simBaud))
        refuseArgument("simBaud", "must be 0 (no wire model) or a rate from " + program::mcs51::baudRateRange());
    a.simBaud = static_cast<uint32_t>(simBaud);
    if (field(arguments, "sourceDirectories"))
        for (const Json &directory : requireArray(arguments, "sourceDirectories")) {
            if (!directory.is_string()) refuseArgument("sourceDirectories", "must be an array of paths");
            a.sourceDirectories.push_back(directory.get<std::string>());
        }
    return a;
}

bool parseMemoryReference(const std::string &text, MemoryReference &reference) {
    std::string error;
    return host::parseLocation(text, T51_CLASS_CODE, nullptr, reference, error);
}

std::string formatMemoryReference(uint8_t memoryClass, uint32_t offset) {
    return host::formatLocation(T51_ADDRESS(memoryClass, offset));
}

std::optional<uint32_t> placeBytes(uint32_t base, int64_t offset, uint64_t count, uint64_t size) {
    if (base > size) return std::nullopt;
    uint64_t first = base;
    if (offset < 0) {
        // -(offset + 1) + 1 is the magnitude, even for the most negative offset.
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        if (back > first) return std::nullopt;
        first -= back;
    } else {
        if (static_cast<uint64_t>(offset) > size - first) return std::nullopt;
        first += static_cast<uint64_t>(offset);
    }
    if (count > size - first) return std::nullopt;
    return static_cast<uint32_t>(first);
}

bool parsePassCount(const std::string &text, uint32_t &count) {
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
    // "== 3" and ">= 3" read the same: the driver fires at the N-th hit, then every hit.
    for (const char *prefix : {"==", ">=", "="})
        if (digits.rfind(prefix, 0) == 0) {
            digits = digits.substr(std::string(prefix).size());
            break;
        }
    if (digits.empty()) {
        count = 1;
        return text.find_first_not_of(" \t") == std::string::npos;
    }
    return program::mcs51::parseNumber(digits, count) && count >= 1 && count <= 0xFFFF;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string toBase64(const uint8_t *data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        out.push_back(kAlphabet[n >> 18 & 63]);
        out.push_back(kAlphabet[n >> 12 & 63]);
        out.push_back(i + 1 < size ? kAlphabet[n >> 6 & 63] : '=');
        out.push_back(i + 2 < size ? kAlphabet[n & 63] : '=');
    }
    return out;
}

bool fromBase64(const std::string &text, std::vector<uint8_t> &data) {
    data.clear();
    uint32_t bits = 0;
    int held = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding) return false; // data after the padding
        const char *at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (!at) return false;
        bits = bits << 6 | static_cast<uint32_t>(at - kAlphabet);
        held += 6;
        if (held >= 8) {
            held -= 8;
            data.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return padding <= 2;
}

} // namespace t51::dap
