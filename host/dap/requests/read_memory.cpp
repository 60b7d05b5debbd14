// readMemory: bytes of one memory class; what lies past its end is unreadable.
#include <algorithm>

#include "dap/adapter.h"

namespace t51::dap {
namespace {
// A readMemory asks for at most this much at once.
constexpr int64_t kMaxReadCount = 0x10000;
// No memory class comes near this size: an offset beyond it reads nothing either way, and
// clamped to it the sums below cannot overflow.
constexpr int64_t kFarOffset = int64_t{1} << 40;
} // namespace

void Adapter::onReadMemory(const Request &request) {
    const std::string text = requireString(request.arguments, "memoryReference");
    const int64_t offset = std::clamp(optionalInteger(request.arguments, "offset", 0), -kFarOffset, kFarOffset);
    const int64_t count = requireInteger(request.arguments, "count");
    MemoryReference reference;
    if (!parseMemoryReference(text, reference))
        throw session::argumentError("'" + text + "' is not a memory reference (C:, X:, D: or I: and an address)");
    if (count < 0 || count > kMaxReadCount)
        throw session::argumentError("count must be 0 to " + std::to_string(kMaxReadCount));
    const int64_t space = host::spaceSize(reference.memoryClass);
    const int64_t first = static_cast<int64_t>(reference.offset) + offset;
    // Bytes outside the class's space are unreadable; what lies inside is read.
    const int64_t from = std::clamp<int64_t>(first, 0, space);
    const int64_t to = std::clamp<int64_t>(first + count, 0, space);
    if (from >= to) {
        respond(request, {{"address", hexNumber(static_cast<uint32_t>(std::clamp<int64_t>(first, 0, 0xFFFFFF)), 4)},
                          {"unreadableBytes", count}});
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
    std::string error;
    if (!session_->readMemory(reference.memoryClass, static_cast<uint32_t>(from), bytes.data(),
                              static_cast<uint32_t>(bytes.size()), error))
        throw session::targetError(error);
    Json body = {{"address", hexNumber(static_cast<uint32_t>(from), 4)}, {"data", toBase64(bytes.data(), bytes.size())}};
    if (count - static_cast<int64_t>(bytes.size()) > 0) body["unreadableBytes"] = count - static_cast<int64_t>(bytes.size());
    respond(request, body);
}

} // namespace t51::dap
