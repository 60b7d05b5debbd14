// Who is at the other end of a TCP connection on this machine. Linux lists every TCP
// socket with its owner's uid in /proc/net/tcp and /proc/net/tcp6; the peer's socket is
// the line whose local end is the peer's address and whose remote end is ours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace t51::dap {

struct TcpEndpoint {
    std::array<uint8_t, 4> address{}; // IPv4, in network order (as in sockaddr_in)
    uint16_t port = 0;                // in host order
};

// The uid that owns the socket from `local` to `remote` in the text of a /proc/net/tcp or
// tcp6 table (an IPv4-mapped IPv6 entry counts as IPv4); nullopt when no open socket
// there has those ends. Sockets in TIME_WAIT belong to nobody and are passed over.
std::optional<uint32_t> tcpSocketOwner(std::string_view table, const TcpEndpoint &local, const TcpEndpoint &remote);

} // namespace t51::dap
