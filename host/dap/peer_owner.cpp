#include "dap/peer_owner.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace t51::dap {
namespace {

constexpr std::string_view kTimeWait = "06";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6). The kernel prints each
// 32-bit word of the address as a number in the machine's own byte order, so each word is
// read as a number and put back into memory as such.
std::optional<TcpEndpoint> parseEndpoint(const std::string &text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32) || text.size() != colon + 5) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t word = 0; word < colon; word += 8) {
        uint32_t value = 0;
        for (size_t i = word; i < word + 8; ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        uint8_t memory[4];
        std::memcpy(memory, &value, 4);
        bytes.insert(bytes.end(), memory, memory + 4);
    }
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (bytes.size() == 16 && std::memcmp(bytes.data(), kMappedPrefix, 12) != 0) return std::nullopt; // IPv6 proper
    TcpEndpoint endpoint;
    std::memcpy(endpoint.address.data(), bytes.data() + bytes.size() - 4, 4);
    unsigned port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        port = port << 4 | static_cast<unsigned>(digit);
    }
    endpoint.port = static_cast<uint16_t>(port);
    return endpoint;
}

bool same(const TcpEndpoint &a, const TcpEndpoint &b) { return a.address == b.address && a.port == b.port; }

} // namespace

std::optional<uint32_t> tcpSocketOwner(std::string_view table, const TcpEndpoint &local, const TcpEndpoint &remote) {
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (state == kTimeWait) continue;
        const std::optional<TcpEndpoint> from = parseEndpoint(localText), to = parseEndpoint(remoteText);
        if (!from || !to || !same(*from, local) || !same(*to, remote)) continue;
        if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos || uid.size() > 10) continue;
        const unsigned long owner = std::stoul(uid);
        if (owner > UINT32_MAX) continue;
        return static_cast<uint32_t>(owner);
    }
    return std::nullopt;
}

} // namespace t51::dap
