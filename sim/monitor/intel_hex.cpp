/*
 * Turns Intel HEX text into a list of chunks, one per data record and in file order, each with its
 * own load address. Every non-blank line before the end record passes through decodeRecord, which
 * proves its form and checksum and leaves the raw bytes in a reused buffer; parseIntelHex then
 * acts on the type byte. A failed parse leaves the chunks read so far in the image, so only a true
 * result makes it a whole program.
 */
#include "sim/monitor/intel_hex.h"

#include <fstream>

namespace sim {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On success bytes holds length, address high, address low, type, data and checksum, in that
// order; the caller indexes it by these positions.
bool decodeRecord(const std::string &line, std::vector<uint8_t> &bytes, std::string &why) {
    if (line.empty() || line[0] != ':') {
        why = "record does not start with ':'";
        return false;
    }
    const size_t digits = line.size() - 1;
    // Ten digits are the five bytes of a record without data. The even count also keeps line[i +
    // 1] inside the string below.
    if (digits % 2 != 0 || digits < 10) {
        why = "record has a bad length";
        return false;
    }
    bytes.clear();
    for (size_t i = 1; i < line.size(); i += 2) {
        const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) {
            why = "record holds a character that is not a hex digit";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    if (bytes.size() != static_cast<size_t>(bytes[0]) + 5) {
        why = "record length byte does not match the record";
        return false;
    }
    // The checksum byte is part of the sum: in :0100000055AA, 01 + 55 + AA is 0x100, whose low
    // byte is 0.
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    if ((sum & 0xFF) != 0) {
        why = "record checksum is wrong";
        return false;
    }
    return true;
}

} // namespace

size_t HexImage::byteCount() const {
    size_t n = 0;
    for (const auto &c : chunks) n += c.bytes.size();
    return n;
}

bool parseIntelHex(std::istream &in, HexImage &image, std::string &error) {
    image.chunks.clear();
    std::string line, why;
    std::vector<uint8_t> record;
    unsigned lineNumber = 0;
    bool ended = false;
    auto fail = [&](const std::string &text) {
        error = "line " + std::to_string(lineNumber) + ": " + text;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        if (ended) return fail("data after the end record");
        if (!decodeRecord(line, record, why)) return fail(why);
        const uint8_t length = record[0];
        const unsigned address = static_cast<unsigned>(record[1] << 8 | record[2]);
        switch (record[3]) {
        case 0x00:
            // The sum is wider than 16 bits and cannot wrap: one byte at 0xFFFF gives 0x10000 and
            // passes, two bytes there fail.
            if (address + length > 0x10000) return fail("data runs past the 64 KB code space");
            image.chunks.push_back({static_cast<uint16_t>(address), {record.begin() + 4, record.end() - 1}});
            break;
        case 0x01: ended = true; break;
        case 0x02:
        case 0x04:
            // Segment and linear extensions reach past 64 KB unless they are zero.
            if (length != 2) return fail("extended address record must hold 2 bytes");
            if (record[4] != 0 || record[5] != 0) return fail("extended address past the 64 KB code space");
            break;
        case 0x03:
        case 0x05: break; // start addresses: the monitor starts at the reset vector
        default: return fail("unknown record type");
        }
    }
    // Without this check a file cut off between two records would load as a shorter program.
    if (!ended) return fail("no end record");
    return true;
}

bool loadIntelHexFile(const std::string &path, HexImage &image, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    if (!parseIntelHex(in, image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace sim
