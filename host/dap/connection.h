// What the adapter needs of its client's connection: messages in, framed messages out.
// The channel (standard streams or a socket) is one; the handler tests put a scripted
// client in its place.
#pragma once

#include <optional>
#include <string>

#include "dap/channel.h"
#include "dap/framing.h"

namespace t51::dap {

class Connection {
public:
    virtual ~Connection() = default;
    virtual void start() = 0;
    // The next message or header fault, waiting up to `milliseconds`; nullopt when none.
    virtual std::optional<Incoming> take(int milliseconds) = 0;
    // The client has gone: nothing more arrives.
    virtual bool ended() const = 0;
    virtual bool write(const std::string &body) = 0;
    // Ends the connection of a client that was refused.
    virtual void hangUp() {}
};

class ChannelConnection : public Connection {
public:
    explicit ChannelConnection(Channel &channel) : channel_(channel) {}
    void start() override { channel_.start(); }
    std::optional<Incoming> take(int milliseconds) override { return channel_.take(milliseconds); }
    bool ended() const override { return channel_.ended(); }
    bool write(const std::string &body) override { return channel_.write(body); }
    void hangUp() override { channel_.hangUp(); }

private:
    Channel &channel_;
};

} // namespace t51::dap
