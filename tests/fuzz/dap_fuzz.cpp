// The debug adapter's input side: the byte stream cut into messages, each message read
// as a request, and each request's arguments read as the handlers read them. Nothing may
// crash, hang or throw anything but the argument error the dispatcher answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dap/client_policy.h"
#include "dap/framing.h"
#include "dap/requests.h"

using namespace t51::dap;

namespace {

void readArguments(const Request &request) {
    const Json &a = request.arguments;
    try {
        if (request.command == "launch" || request.command == "attach") {
            readLaunchArguments(a, request.command == "attach");
        } else if (request.command == "readMemory" || request.command == "writeMemory") {
            MemoryReference reference;
            parseMemoryReference(requireString(a, "memoryReference"), reference);
            optionalInteger(a, "offset", 0);
            std::vector<uint8_t> bytes;
            fromBase64(optionalString(a, "data"), bytes);
            const std::string again = toBase64(bytes.data(), bytes.size());
            (void)again;
        } else if (request.command.rfind("set", 0) == 0 && a.contains("breakpoints")) {
            for (const Json &b : requireArray(a, "breakpoints")) {
                uint32_t count = 0;
                parsePassCount(optionalString(b, "hitCondition"), count);
                MemoryReference reference;
                parseMemoryReference(optionalString(b, "instructionReference"), reference);
                optionalInteger(b, "offset", 0);
                optionalString(b, "name");
            }
        } else {
            optionalInteger(a, "variablesReference", 0);
            optionalString(a, "expression");
            optionalBool(a, "supportsProgressReporting", false);
        }
    } catch (const t51::session::Error &) {
        // answered as an error response
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte picks how the stream is cut, as a pipe or socket may cut it, and
    // whether it is read as a socket's (strictly) or as the editor's pipe.
    const size_t chunk = size ? (data[0] % 16) + 1 : 1;
    FrameReader reader(size && (data[0] & 0x10) ? Headers::Strict : Headers::Lenient);
    Incoming incoming;
    for (size_t i = size ? 1 : 0; i < size; i += chunk) {
        reader.feed(reinterpret_cast<const char *>(data + i), std::min(chunk, size - i));
        while (reader.next(incoming)) {
            if (incoming.kind != Incoming::Kind::Message) continue;
            Request request;
            std::string error;
            if (parseMessage(incoming.text, request, error) != MessageKind::Request) continue;
            readArguments(request);
            // What a socket's client is asked for: the token, and no tool to run.
            const auto token = request.arguments.find(kTokenArgument);
            if (token != request.arguments.end() && token->is_string())
                (void)sameToken(token->get_ref<const std::string &>(), "0123456789abcdef0123456789abcdef");
            (void)namedTool(request.arguments);
            // Replies carry the client's texts back; they must always serialize.
            const Json reply = {{"command", request.command}, {"body", request.arguments}};
            const std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
            (void)text;
        }
    }
    return 0;
}
