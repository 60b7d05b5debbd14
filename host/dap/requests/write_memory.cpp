// writeMemory: bytes written into one memory class, all inside it or none.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onWriteMemory(const Request &request) {
    const std::string text = requireString(request.arguments, "memoryReference");
    const int64_t offset = optionalInteger(request.arguments, "offset", 0);
    const std::string data = requireString(request.arguments, "data");
    MemoryReference reference;
    if (!parseMemoryReference(text, reference))
        throw session::argumentError("'" + text + "' is not a memory reference (C:, X:, D: or I: and an address)");
    std::vector<uint8_t> bytes;
    if (!fromBase64(data, bytes)) throw session::argumentError("data is not base64");
    const std::optional<uint32_t> first =
        placeBytes(reference.offset, offset, bytes.size(), host::spaceSize(reference.memoryClass));
    if (!first) throw session::argumentError("the bytes run past the end of their space");
    std::string error;
    if (!bytes.empty() && !session_->writeMemory(reference.memoryClass, *first, bytes.data(),
                                                 static_cast<uint32_t>(bytes.size()), error))
        throw session::targetError(error);
    respond(request, {{"offset", offset}, {"bytesWritten", bytes.size()}});
}

} // namespace t51::dap
