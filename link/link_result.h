// Why an exchange with the monitor failed. The link hands this up unchanged; target code
// passes it on, and the exports translate it once into the host's integer results.
#pragma once

#include <cstdint>

namespace t51 {

enum class LinkError : uint8_t {
    None,
    NoPort,      // no port is open (or it was closed under the exchange)
    BadRequest,  // refused before anything was sent: a length past one frame, a missing buffer
    Silence,     // not a byte of the reply arrived in time
    ShortReply,  // the reply stopped before its end
    BadFrame,    // wrong start or end marker
    BadChecksum, // a data reply that does not sum to zero
    BadStatus,   // an acknowledgement with a status other than 0 (kept in LinkResult::status)
    Busy,        // the target was running: the exchange was not made
};

struct LinkResult {
    LinkError error = LinkError::None;
    uint8_t status = 0; // the acknowledgement's status byte, with BadStatus

    static constexpr LinkResult ok() { return {}; }
    static constexpr LinkResult failed(LinkError why, uint8_t status = 0) { return {why, status}; }
    constexpr explicit operator bool() const { return error == LinkError::None; }
    constexpr bool operator==(const LinkResult &) const = default;
};

// A short text for a person: "the monitor did not answer", "the monitor refused the request".
const char *describe(LinkResult result);

} // namespace t51
