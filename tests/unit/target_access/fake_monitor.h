// A small model of the monitor behind the scripted port: it decodes every request the
// driver writes, keeps the target's memories and registers, answers as the monitor does,
// and can be told to stop answering requests that match a rule.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace t51::test {

struct Request {
    uint8_t command = 0;
    uint8_t space = 0;
    uint16_t address = 0;
    uint8_t length = 0;
    Bytes data; // written bytes of a write request
};

class FakeMonitor {
public:
    std::array<uint8_t, 0x10000> code{};
    std::array<uint8_t, 0x10000> xdata{};
    std::array<uint8_t, 0x100> direct{}; // RAM 0x00-0x7F and the SFRs
    std::array<uint8_t, 0x100> upper{};  // indirect RAM 0x80-0xFF
    uint16_t pc = 0;
    // Block bytes the driver does not use (data bytes 15 to 18 and 20).
    std::array<uint8_t, 5> unused{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

    std::vector<Request> requests;
    // Requests for which this returns true get no reply at all.
    std::function<bool(const Request &)> silentFor;

    void attach(ScriptedSerial &port) {
        port.responder = [this](std::span<const uint8_t> written) { return answer(written); };
    }

    uint8_t &indirect(uint8_t at) { return at < 0x80 ? direct[at] : upper[at]; }

    std::vector<Request> ofCommand(uint8_t command) const {
        std::vector<Request> found;
        for (const Request &r : requests)
            if (r.command == command) found.push_back(r);
        return found;
    }

private:
    Bytes answer(std::span<const uint8_t> w) {
        Request r;
        r.command = w[0];
        if ((r.command == 0x02 || r.command == 0x04) && w.size() >= 6) {
            r.space = w[1];
            r.address = static_cast<uint16_t>(w[2] << 8 | w[3]);
            r.length = w[4];
            if (r.command == 0x02) r.data.assign(w.begin() + 5, w.begin() + 5 + r.length);
        }
        requests.push_back(r);
        if (silentFor && silentFor(r)) return {};
        switch (r.command) {
        case 0x02: store(r); return ack();
        case 0x04: return dataReply(load(r));
        case 0x08: return w.size() == 10 && w[1] == 1 ? dataReply(registerBlock()) : ack();
        default: return ack();
        }
    }

    uint8_t &cell(uint8_t space, uint32_t at) {
        switch (space) {
        case 1: return indirect(static_cast<uint8_t>(at));
        case 2: return xdata[at & 0xFFFF];
        case 4: return direct[at & 0xFF];
        default: return code[at & 0xFFFF];
        }
    }

    void store(const Request &r) {
        if (r.space == 0) {
            pc = r.address;
            return;
        }
        for (size_t i = 0; i < r.data.size(); ++i) cell(r.space, r.address + i) = r.data[i];
    }

    Bytes load(const Request &r) {
        if (r.space == 0) return {static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
        Bytes out;
        for (uint32_t i = 0; i < r.length; ++i) out.push_back(cell(r.space, r.address + i));
        return out;
    }

    Bytes registerBlock() {
        const uint8_t bank = direct[0xD0] & 0x18;
        Bytes b{direct[0xE0], direct[0xF0]};
        for (int n = 0; n < 8; ++n) b.push_back(direct[bank + n]);
        b.push_back(direct[0x83]);
        b.push_back(direct[0x82]);
        b.push_back(static_cast<uint8_t>(pc >> 8));
        b.push_back(static_cast<uint8_t>(pc));
        b.push_back(direct[0xD0]);
        b.insert(b.end(), unused.begin(), unused.begin() + 4);
        b.push_back(direct[0x81]);
        b.push_back(unused[4]);
        return b;
    }
};

// A connected driver with a host window, an open scripted port and the model behind it.
class TargetTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        attachHostWindow();
        openScriptedPort();
        monitor.attach(*port);
    }

    FakeMonitor monitor;
};

} // namespace t51::test
