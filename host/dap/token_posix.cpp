// The token a socket's client must send, from the kernel's random source.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dap/client_policy.h"

namespace t51::dap {

std::string makeToken(std::string &error) {
    uint8_t bytes[16];
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot make a token: ") + std::strerror(errno);
            return {};
        }
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

} // namespace t51::dap
