#include "dap/framing.h"

#include <cctype>

namespace t51::dap {
namespace {

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads the Content-Length field of a header block; false with `error` set otherwise.
bool contentLength(const std::string &header, size_t &length, std::string &error) {
    bool found = false;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "header line without a colon";
            return false;
        }
        if (lower(trim(line.substr(0, colon))) != "content-length") continue;
        const std::string value = trim(line.substr(colon + 1));
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
            error = "Content-Length is not a number";
            return false;
        }
        length = std::stoul(value);
        found = true;
    }
    if (!found) error = "header without Content-Length";
    return found;
}

} // namespace

void FrameReader::feed(const char *data, size_t size) {
    if (skip_ > 0) {
        const size_t dropped = std::min(skip_, size);
        skip_ -= dropped;
        data += dropped;
        size -= dropped;
    }
    buffer_.append(data, size);
}

bool FrameReader::next(Incoming &out) {
    // Blank lines between messages are harmless; some clients send one after a body.
    const size_t content = buffer_.find_first_not_of("\r\n");
    buffer_.erase(0, content == std::string::npos ? buffer_.size() : content);
    if (buffer_.empty()) return false;

    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (buffer_.size() <= kMaxHeader) return false;
        buffer_.clear();
        out = {Incoming::Kind::BadHeader, "a header longer than " + std::to_string(kMaxHeader) + " bytes"};
        return true;
    }
    if (end > kMaxHeader) {
        buffer_.erase(0, end + 4);
        out = {Incoming::Kind::BadHeader, "a header longer than " + std::to_string(kMaxHeader) + " bytes"};
        return true;
    }
    size_t length = 0;
    std::string error;
    if (!contentLength(buffer_.substr(0, end), length, error)) {
        buffer_.erase(0, end + 4);
        out = {Incoming::Kind::BadHeader, error};
        return true;
    }
    if (length > kMaxBody) {
        const size_t held = buffer_.size() - (end + 4);
        skip_ = held >= length ? 0 : length - held;
        buffer_.erase(0, end + 4 + std::min(held, length));
        out = {Incoming::Kind::BadHeader, "a body of " + std::to_string(length) + " bytes (at most " +
                                              std::to_string(kMaxBody) + ")"};
        return true;
    }
    if (buffer_.size() - (end + 4) < length) return false;
    out = {Incoming::Kind::Message, buffer_.substr(end + 4, length)};
    buffer_.erase(0, end + 4 + length);
    return true;
}

std::string frameMessage(const std::string &body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace t51::dap
