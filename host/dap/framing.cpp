#include "dap/framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "dap/body_check.h"

namespace t51::dap {
namespace {

constexpr std::string_view kLengthField = "content-length";
// Field names are a word or two; a longer run of name characters is junk.
constexpr size_t kMaxFieldName = 128;

bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The characters of a field name (RFC 9110's token).
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Whether a header line, or the start of one still arriving, can be a field ("Name: value").
// Anything else (the rest of a body whose length was wrong, a client's junk) is not a
// header, and waiting for its end would swallow the header after it.
bool plausibleField(std::string_view line, bool complete) {
    if (!complete && !line.empty() && line.back() == '\r') line.remove_suffix(1); // its LF is on its way
    const size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (colon == 0 || name.size() > kMaxFieldName || !std::all_of(name.begin(), name.end(), isNameChar)) return false;
    if (colon == std::string_view::npos) return !complete;
    const std::string_view value = line.substr(colon + 1);
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

// Whether a whole header line is a Content-Length field: all a strict reader takes.
bool lengthField(std::string_view line) {
    const size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    return colon != std::string_view::npos &&
           std::equal(name.begin(), name.end(), kLengthField.begin(), kLengthField.end(), sameLetter) &&
           line.find_first_not_of("0123456789 \t", colon + 1) == std::string_view::npos;
}

// A client's bytes as a log line shows them: cut short, and with what is not printable
// (a terminal's escape sequences among it) as '?'.
std::string shown(std::string_view value) {
    std::string text(value.substr(0, 24));
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return "'" + text + (value.size() > 24 ? "...'" : "'");
}

// The number of a Content-Length field's value; nullopt with `error` set when it is none.
std::optional<size_t> lengthValue(std::string_view value, std::string &error) {
    value = trim(value);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "Content-Length " + shown(value) + " is not a number";
        return std::nullopt;
    }
    const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    if (digits.size() > 9) {
        error = "Content-Length " + shown(value) + " is too large (at most " + std::to_string(kMaxBody) + ")";
        return std::nullopt;
    }
    return digits.empty() ? 0 : std::stoul(std::string(digits));
}

bool isLengthName(std::string_view name) {
    return std::equal(name.begin(), name.end(), kLengthField.begin(), kLengthField.end(), sameLetter);
}

// Reads the Content-Length of a header block of fields; false with `error` set otherwise.
// The same length given twice is taken; two different ones are a fault, since either
// could be the one the body was cut by.
bool contentLength(std::string_view header, size_t &length, std::string &error) {
    bool found = false;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find("\r\n", start);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (!isLengthName(line.substr(0, colon))) continue;
        const std::optional<size_t> value = lengthValue(line.substr(colon + 1), error);
        if (!value) return false;
        const size_t number = *value;
        if (found && number != length) {
            error = "conflicting Content-Length fields (" + std::to_string(length) + " and " + std::to_string(number) + ")";
            return false;
        }
        length = number;
        found = true;
    }
    if (!found) error = "header without Content-Length";
    return found;
}

size_t findLengthField(const std::string &text) {
    const auto at = std::search(text.begin(), text.end(), kLengthField.begin(), kLengthField.end(), sameLetter);
    return at == text.end() ? std::string::npos : static_cast<size_t>(at - text.begin());
}

// Drops all but the last `keep` bytes, which may be the start of what is looked for.
void keepTail(std::string &buffer, size_t keep) {
    if (buffer.size() > keep) buffer.erase(0, buffer.size() - keep);
}

Incoming incoming(Incoming::Kind kind, std::string text) {
    Incoming made;
    made.kind = kind;
    made.text = std::move(text);
    return made;
}

std::string tooLong() { return "a header longer than " + std::to_string(kMaxHeader) + " bytes"; }

} // namespace

void FrameReader::feed(const char *data, size_t size) {
    if (mode_ != Mode::Closed) buffer_.append(data, size);
}

bool FrameReader::fault(Incoming &out, std::string why, size_t drop, Mode mode) {
    if (strict_) {
        // Whatever follows may be anything a page put there: none of it is read.
        buffer_.clear();
        mode_ = Mode::Closed;
        out = incoming(Incoming::Kind::Fatal, std::move(why));
        return true;
    }
    buffer_.erase(0, std::min(drop, buffer_.size()));
    mode_ = mode;
    atLineStart_ = true;
    skippedLength_.reset();
    skippedLengthBad_ = false;
    out = incoming(Incoming::Kind::BadHeader, std::move(why));
    return true;
}

bool FrameReader::skipLongHeader() {
    for (;;) {
        const size_t eol = buffer_.find("\r\n");
        if (eol == std::string::npos) {
            // A line still arriving: its start is kept while it may be a Content-Length
            // field; a longer one is dropped, and a length it may have held is unknown.
            if (buffer_.size() > kMaxFieldName) {
                if (atLineStart_ && std::equal(kLengthField.begin(), kLengthField.end(), buffer_.begin(), sameLetter))
                    skippedLengthBad_ = true;
                buffer_.assign(buffer_.back() == '\r' ? "\r" : "");
                atLineStart_ = false;
            }
            return false;
        }
        const std::string_view line(buffer_.data(), eol);
        if (atLineStart_ && line.empty()) {
            buffer_.erase(0, 2);
            return true;
        }
        const size_t colon = line.find(':');
        if (atLineStart_ && colon != std::string_view::npos && isLengthName(line.substr(0, colon))) {
            std::string error;
            const std::optional<size_t> value = lengthValue(line.substr(colon + 1), error);
            if (!value || *value > kMaxBody || (skippedLength_ && *skippedLength_ != *value)) skippedLengthBad_ = true;
            else skippedLength_ = value;
        }
        buffer_.erase(0, eol + 2);
        atLineStart_ = true;
    }
}

bool FrameReader::next(Incoming &out) {
    if (mode_ == Mode::Closed) return false;
    if (mode_ == Mode::SkipHeader) {
        if (!skipLongHeader()) return false;
        // With a length to trust, its body is skipped whole: what it holds is never read
        // as a message. Without one, the next Content-Length is looked for.
        if (skippedLength_ && !skippedLengthBad_) {
            bodyLeft_ = *skippedLength_;
            mode_ = Mode::SkipBody;
        } else {
            mode_ = Mode::Resync;
        }
    }
    if (mode_ == Mode::SkipBody) {
        const size_t dropped = std::min(bodyLeft_, buffer_.size());
        buffer_.erase(0, dropped);
        bodyLeft_ -= dropped;
        if (bodyLeft_ > 0) return false;
        mode_ = Mode::Header;
    }
    if (mode_ == Mode::Resync) {
        const size_t at = findLengthField(buffer_);
        if (at == std::string::npos) {
            keepTail(buffer_, kLengthField.size() - 1);
            return false;
        }
        buffer_.erase(0, at);
        mode_ = Mode::Header;
    }

    // Blank lines between messages are harmless; some clients send one after a body.
    buffer_.erase(0, std::min(buffer_.find_first_not_of("\r\n"), buffer_.size()));
    if (buffer_.empty()) return false;

    // The header's lines, each checked as it arrives.
    size_t end = 0;
    for (;;) {
        const size_t eol = buffer_.find("\r\n", end);
        const bool complete = eol != std::string::npos;
        const std::string_view line(buffer_.data() + end, (complete ? eol : buffer_.size()) - end);
        if (complete && line.empty()) break;
        if (strict_) {
            // A line is judged whole, so that the log shows what it was; the bound on the
            // header's size ends a line that never does.
            if (complete && !lengthField(line))
                return fault(out, "a header field that is not Content-Length: " + shown(line), 0, Mode::Closed);
        } else if (!plausibleField(line, complete)) {
            // Not a header: start again at the next Content-Length after this byte.
            const bool noColon = complete && line.find(':') == std::string_view::npos;
            return fault(out, noColon ? "header line without a colon" : "bytes that are not a header", 1, Mode::Resync);
        }
        if ((complete ? eol + 2 : buffer_.size()) > kMaxHeader) {
            // Fields that go on too long are one header: drop it to its end.
            return fault(out, tooLong(), 0, Mode::SkipHeader);
        }
        if (!complete) return false;
        end = eol + 2;
    }

    const size_t bodyStart = end + 2;
    size_t length = 0;
    std::string error;
    if (!contentLength(std::string_view(buffer_).substr(0, end), length, error))
        return fault(out, error, bodyStart, Mode::Resync);
    if (length > kMaxBody)
        return fault(out, "a body of " + std::to_string(length) + " bytes (at most " + std::to_string(kMaxBody) + ")",
                     bodyStart, Mode::Resync);
    if (buffer_.size() - bodyStart < length) return false;
    std::string body = buffer_.substr(bodyStart, length);
    buffer_.erase(0, bodyStart + length);

    BodyCheck check = checkBody(body);
    if (check.fault.empty()) {
        out = incoming(Incoming::Kind::Message, std::move(body));
        return true;
    }
    out = incoming(Incoming::Kind::BadBody, std::move(check.fault));
    if (check.type == "request" && check.seq > 0 && !check.command.empty()) {
        out.seq = check.seq;
        out.command = std::move(check.command);
    }
    return true;
}

std::string frameMessage(const std::string &body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace t51::dap
