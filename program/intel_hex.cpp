#include "program/intel_hex.h"

#include <fstream>
#include <istream>
#include <string>
#include <memory>

namespace t51::program {
namespace {

constexpr uint32_t kCodeSize = 0x10000;
// The longest record is ':' and 2 x 260 digits; blanks and CR may follow. A longer line
// is not Intel HEX (a device or a binary file), and is not read to its end.
constexpr size_t kMaxLineLength = 1024;

enum class LineRead { Line, End, TooLong };

LineRead readLine(std::istream &in, std::string &line) {
    line.clear();
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n') return LineRead::Line;
        if (line.size() == kMaxLineLength) return LineRead::TooLong;
        line.push_back(static_cast<char>(c));
    }
    return line.empty() ? LineRead::End : LineRead::Line;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The 64 KB image with a mark per byte that a data record filled.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kCodeSize, 0xFF);
    std::vector<bool> used = std::vector<bool>(kCodeSize, false);

    HexImage ranges() const {
        HexImage out;
        for (uint32_t a = 0; a < kCodeSize;) {
            if (!used[a]) {
                ++a;
                continue;
            }
            CodeRange range;
            range.start = a;
            while (a < kCodeSize && used[a]) range.bytes.push_back(bytes[a++]);
            out.ranges.push_back(std::move(range));
        }
        return out;
    }
};

} // namespace

uint32_t HexImage::totalBytes() const {
    uint32_t total = 0;
    for (const CodeRange &r : ranges) total += static_cast<uint32_t>(r.bytes.size());
    return total;
}

bool readIntelHex(std::istream &in, const std::string &name, HexImage &result, HexError &error) {
    auto fail = [&](size_t lineNumber, const std::string &what) {
        error.message = name + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    auto image = std::make_unique<Image>();
    uint32_t base = 0;
    bool ended = false;
    std::string line;
    size_t lineNumber = 0;
    for (LineRead read = readLine(in, line); read != LineRead::End; read = readLine(in, line)) {
        ++lineNumber;
        if (read == LineRead::TooLong)
            return fail(lineNumber, "line longer than " + std::to_string(kMaxLineLength) + " characters (not Intel HEX?)");
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        if (ended) return fail(lineNumber, "text after the end-of-file record");
        if (line[0] != ':') return fail(lineNumber, "a record must start with ':'");
        if ((line.size() - 1) % 2 != 0) return fail(lineNumber, "odd number of hex digits (truncated line?)");
        std::vector<uint8_t> record;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) return fail(lineNumber, "not a hex digit: '" + line.substr(hi < 0 ? i : i + 1, 1) + "'");
            record.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        if (record.size() < 5) return fail(lineNumber, "record too short (truncated line?)");
        const size_t count = record[0];
        if (record.size() != count + 5)
            return fail(lineNumber, record.size() < count + 5 ? "record shorter than its byte count (truncated line?)"
                                                              : "record longer than its byte count");
        uint8_t sum = 0;
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return fail(lineNumber, "bad checksum");
        const uint32_t offset = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        const uint8_t *data = record.data() + 4;
        switch (type) {
        case 0x00: {
            const uint32_t start = base + offset;
            if (start + count > kCodeSize) return fail(lineNumber, "data past the 64 KB code space");
            for (size_t i = 0; i < count; ++i) {
                image->bytes[start + i] = data[i];
                image->used[start + i] = true;
            }
            break;
        }
        case 0x01:
            if (count != 0) return fail(lineNumber, "end-of-file record with data");
            ended = true;
            break;
        case 0x02:
            if (count != 2) return fail(lineNumber, "extended segment address record must hold 2 bytes");
            base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << 4;
            break;
        case 0x04:
            if (count != 2) return fail(lineNumber, "extended linear address record must hold 2 bytes");
            base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << 16;
            break;
        case 0x03:
        case 0x05: break; // start addresses mean nothing to an 8051 download
        default: {
            static const char digits[] = "0123456789ABCDEF";
            return fail(lineNumber, std::string("unknown record type ") + digits[type >> 4] + digits[type & 15]);
        }
        }
    }
    if (in.bad()) return fail(lineNumber, "read error");
    if (!ended) return fail(lineNumber, "no end-of-file record (truncated file?)");
    result = image->ranges();
    return true;
}

bool readIntelHexFile(const std::string &path, HexImage &image, HexError &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error.message = path + ": cannot open the file";
        return false;
    }
    return readIntelHex(in, path, image, error);
}

} // namespace t51::program
