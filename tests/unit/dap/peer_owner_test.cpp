// Who connected to the adapter's TCP port, from a fixture in the format of the kernel's
// socket tables (a little-endian machine's: 127.0.0.1 is printed 0100007F).
#include <gtest/gtest.h>

#include "dap/peer_owner.h"

namespace t51::dap {
namespace {

// The adapter listens on 127.0.0.1:8080 (1F90) as uid 1000; clients come from ports
// 41716 (A2F4), 41718 (A2F6) and 41720 (A2F8).
const char kTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1001 1 0\n"
    "   1: 0100007F:1F90 0100007F:A2F4 01 00000000:00000000 00:00000000 00000000  1000        0 1002 1 0\n"
    "   2: 0100007F:A2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 1003 1 0\n"
    "   3: 0100007F:A2F6 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 1004 1 0\n"
    "   4: 0100007F:A2F8 0100007F:1F90 06 00000000:00000000 03:00000F1A 00000000     0        0 0 3\n";
const char kTcp6[] =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:A2FA 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 1005 1 0\n"
    "   1: 00000000000000000000000001000000:A2FC 00000000000000000000000001000000:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 1006 1 0\n";

TEST(PeerOwner, ThePeersOwnSocketTellsItsUser) {
    const TcpEndpoint adapter{{127, 0, 0, 1}, 8080};
    const struct {
        const char *what;
        const char *table;
        uint16_t peerPort;
        std::optional<uint32_t> owner;
    } cases[] = {
        // Our own accepted socket (line 1, uid 1000) has the same ports the other way round:
        // taking it would let every user in.
        {"another user's client", kTcp, 41716, 1001},
        {"this user's client", kTcp, 41718, 1000},
        {"a socket in TIME_WAIT belongs to nobody", kTcp, 41720, std::nullopt},
        {"a port nobody has", kTcp, 41722, std::nullopt},
        {"an IPv4-mapped IPv6 client", kTcp6, 41722, 1002},
        {"an IPv6 client proper is not 127.0.0.1", kTcp6, 41724, std::nullopt},
        {"an empty table", "", 41716, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tcpSocketOwner(c.table, {{127, 0, 0, 1}, c.peerPort}, adapter), c.owner) << c.what;
    EXPECT_EQ(tcpSocketOwner(kTcp, {{127, 0, 0, 2}, 41716}, adapter), std::nullopt) << "another address";
}

TEST(PeerOwner, MalformedLinesAreNoOwner) {
    const TcpEndpoint adapter{{127, 0, 0, 1}, 8080}, peer{{127, 0, 0, 1}, 41716};
    for (const char *line : {"   2: 0100007F:A2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000\n",
                             "   2: 0100007F:A2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  -1 0\n",
                             "   2: 0100007F:A2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  99999999999 0\n",
                             "   2: 0100007G:A2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001 0\n",
                             "   2: 0100007F:A2F4:1 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001 0\n"})
        EXPECT_EQ(tcpSocketOwner(line, peer, adapter), std::nullopt) << line;
}

} // namespace
} // namespace t51::dap
