// The driver through its exports against a board on "\\.\COMn": download, memory in
// every class, one step, exit.
#include "checks.h"

#include <cstring>

namespace wincheck {
namespace {

bool contains(const std::vector<std::string> &texts, const std::string &text) {
    for (const auto &t : texts)
        if (t == text) return true;
    return false;
}

void checkDownload(Host &host, const std::vector<Segment> &segments) {
    size_t total = 0;
    for (const auto &s : segments) total += s.bytes.size();
    host.download(segments);
    const auto &texts = host.log().texts;
    check(contains(texts, "Flash Erase Done.\n"), "erase reports \"Flash Erase Done.\"");
    const std::string count = std::to_string(total);
    check(contains(texts, "Flash Write Done: " + count + " bytes programmed.\n"), "download reports " + count + " bytes written");
    check(contains(texts, "Flash Verify Done: " + count + " bytes programmed.\n"), "download reports " + count + " bytes verified");
    check(host.log().progressRequests > 0, "download shows progress through HostService 2");

    // Read the program back through the code class: the cache was reset at start, so
    // every byte comes from the board.
    bool same = true;
    std::string detail;
    for (const auto &s : segments) {
        std::vector<uint8_t> back(s.bytes.size(), 0);
        T51AccessAddress address{T51_ADDRESS(T51_CLASS_CODE, s.start), 0xDEAD};
        const uint32_t r = host.exports().memAcc(T51_MEM_READ, back.data(), &address, static_cast<uint32_t>(back.size()));
        if (r != 0 || address.errorAddress != 0 || back != s.bytes) {
            same = false;
            detail = "segment at " + std::to_string(s.start) + ": result " + std::to_string(r);
            break;
        }
    }
    check(same, "code memory reads back the downloaded program (" + count + " bytes)", detail);
}

struct MemoryCase {
    const char *name;
    uint8_t cls;
    uint32_t offset;
    uint8_t length;
};

void checkMemoryClasses(Host &host) {
    // Distinct lengths and offsets per class, so that a class mapped to the wrong space
    // or a piece cut wrong shows up as a mismatch.
    const MemoryCase cases[] = {
        {"external data", T51_CLASS_EXTERNAL_DATA, 0x1234, 200},
        {"direct internal RAM", T51_CLASS_DIRECT_DATA, 0x30, 16},
        {"SFR (B register)", T51_CLASS_DIRECT_DATA, 0xF0, 1},
        {"indirect internal RAM (upper 128)", T51_CLASS_INDIRECT_DATA, 0xA0, 32},
        {"code", T51_CLASS_CODE, 0x7F00, 24},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(c.length), in(c.length, 0);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(c.offset * 7 + i * 13 + c.cls);
        T51AccessAddress address{T51_ADDRESS(c.cls, c.offset), 0xDEAD};
        const uint32_t w = host.exports().memAcc(T51_MEM_WRITE, out.data(), &address, c.length);
        const uint32_t writeError = address.errorAddress;
        address = {T51_ADDRESS(c.cls, c.offset), 0xDEAD};
        const uint32_t r = host.exports().memAcc(T51_MEM_READ, in.data(), &address, c.length);
        check(w == 0 && writeError == 0 && r == 0 && address.errorAddress == 0 && in == out,
              std::string("AG_MemAcc write and read back, ") + c.name,
              "write " + std::to_string(w) + ", read " + std::to_string(r) + ", got " + hexBytes(in.data(), std::min<size_t>(8, in.size())) +
                  " want " + hexBytes(out.data(), std::min<size_t>(8, out.size())));
    }

    // Direct and indirect addressing of the upper 128 bytes are different memories on
    // an 8052: what went to indirect 0xA0 must not show at SFR 0xA0 (P2).
    uint8_t sfr = 0, ram = 0;
    T51AccessAddress a{T51_ADDRESS(T51_CLASS_INDIRECT_DATA, 0xA0), 0};
    host.exports().memAcc(T51_MEM_READ, &ram, &a, 1);
    uint8_t p2 = static_cast<uint8_t>(~ram);
    a = {T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0xA0), 0};
    host.exports().memAcc(T51_MEM_WRITE, &p2, &a, 1);
    a = {T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0xA0), 0};
    host.exports().memAcc(T51_MEM_READ, &sfr, &a, 1);
    uint8_t ramAgain = 0;
    a = {T51_ADDRESS(T51_CLASS_INDIRECT_DATA, 0xA0), 0};
    host.exports().memAcc(T51_MEM_READ, &ramAgain, &a, 1);
    check(sfr == p2 && ramAgain == ram, "SFR 0xA0 and indirect RAM 0xA0 are separate memories",
          "SFR " + hexBytes(&sfr, 1) + " RAM " + hexBytes(&ramAgain, 1));

    // A request code outside 1 to 4 is not handled and leaves the error word alone.
    T51AccessAddress untouched{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x30), 0x5A5A};
    uint8_t byte = 0;
    const uint32_t r = host.exports().memAcc(9, &byte, &untouched, 1);
    check(r == T51_NOT_HANDLED && untouched.errorAddress == 0x5A5A, "AG_MemAcc code 9 answers 3 and writes no error address");
}

void checkStep(Host &host, const std::vector<Segment> &segments) {
    // SDCC programs start with LJMP to their start-up code: one step from 0 lands there.
    const Segment *first = nullptr;
    for (const auto &s : segments)
        if (s.start == 0 && s.bytes.size() >= 3) first = &s;
    if (!first || first->bytes[0] != 0x02) {
        check(false, "program starts with LJMP at 0", "the example does not start with LJMP");
        return;
    }
    const uint32_t target = (first->bytes[1] << 8) | first->bytes[2];
    uint32_t pc = T51_ADDRESS(T51_CLASS_CODE, 0);
    host.exports().regAcc(2, T51_REG_PC, &pc);
    host.exports().goStep(T51_GO_STEP, 1, nullptr);
    check(host.pc() == T51_ADDRESS(T51_CLASS_CODE, target), "one step from 0 follows the LJMP into the host's PC variable",
          "PC " + std::to_string(host.pc()) + ", want " + std::to_string(T51_ADDRESS(T51_CLASS_CODE, target)));
    uint32_t read = 0;
    host.exports().regAcc(1, T51_REG_PC, &read);
    check(read == host.pc(), "AG_RegAcc reads the same PC back");
}

} // namespace

int runDriverCheck(const std::string &dll, int comPort, const std::string &hexFile) {
    std::vector<Segment> segments;
    std::string error;
    if (!check(readIntelHex(hexFile, segments, error) && !segments.empty(), "example " + hexFile + " read", error)) return 1;

    Host host;
    if (!host.load(dll)) return 1;
    const std::string options = "-S" + std::to_string(comPort) + " -B115200 -O3";
    host.connect(options);

    // One read of a known SFR proves the link: SP is 0x07 after reset.
    uint8_t sp = 0;
    T51AccessAddress a{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x81), 0};
    const uint32_t r = host.exports().memAcc(T51_MEM_READ, &sp, &a, 1);
    if (!check(r == 0 && sp == 0x07, "link up through \\\\.\\COM" + std::to_string(comPort) + ": SP reads 0x07 after reset",
               "result " + std::to_string(r) + ", SP " + hexBytes(&sp, 1)))
        return 1;

    checkDownload(host, segments);
    checkStep(host, segments);
    checkMemoryClasses(host);

    const size_t postedBefore = host.log().postedWords.size();
    const std::string back = host.exitDriver();
    check(back == options, "exit writes the option text back into the target record", "\"" + back + "\"");
    size_t lost = 0;
    for (size_t i = postedBefore; i < host.log().postedWords.size(); ++i)
        if (host.log().postedWords[i] == T51_MSG_LINK_LOST) ++lost;
    check(lost == 1, "exit posts one link notice (wParam 5) to the host window", std::to_string(lost) + " posted");
    uint8_t after = 0;
    a = {T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x81), 0};
    check(host.exports().memAcc(T51_MEM_READ, &after, &a, 1) == T51_REFUSED, "after exit AG_MemAcc refuses with 1");
    return failures() ? 1 : 0;
}

} // namespace wincheck
