// The debug adapter's input side: the byte stream cut into messages, each message read
// as a request, and each request's arguments read as the handlers read them. Nothing may
// crash, hang or throw anything but the argument error the dispatcher answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // The first byte picks how the stream is cut, as a pipe or socket may cut it.
    const size_t chunk = size ? (data[0] % 16) + 1 : 1;
    FrameReader reader;
    Incoming incoming;
    for (size_t i = size ? 1 : 0; i < size; i += chunk) {
        reader.feed(reinterpret_cast<const char *>(data + i), std::min(chunk, size - i));
        while (reader.next(incoming)) {
            if (incoming.kind != Incoming::Kind::Message) continue;
            Request request;
            std::string error;
            if (parseMessage(incoming.text, request, error) != MessageKind::Request) continue;
            readArguments(request);
            // Replies carry the client's texts back; they must always serialize.
            const Json reply = {{"command", request.command}, {"body", request.arguments}};
            const std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
            (void)text;
        }
    }
    return 0;
}
