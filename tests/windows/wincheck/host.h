// The host side of the Windows check: loads tether51.dll with LoadLibrary, hands it a
// real (hidden) host window, answers HostService and keeps the records a host owns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness/driver_library.h"
#include "program/intel_hex.h"
#include "tether51/host.h"

namespace wincheck {

// Prints one check result ("PASS name" or "FAIL name: detail") and counts failures.
bool check(bool ok, const std::string &name, const std::string &detail = "");
int failures();

using Exports = t51::host::DriverExports;

// One contiguous piece of an Intel HEX image, read by the harness's reader.
using Segment = t51::program::CodeRange;
// Reads an Intel HEX file; false with the reader's message when it cannot be read or parsed.
bool readIntelHex(const std::string &path, std::vector<Segment> &segments, std::string &error);

// What the driver told the host, as the host window and HostService saw it.
struct HostLog {
    std::vector<unsigned> sentWords;   // wParam of messages that arrived through SendMessage
    std::vector<unsigned> postedWords; // wParam of messages taken from the queue
    std::vector<std::string> texts;    // texts of wParam 6 and 12
    int registerViewRequests = 0;
    T51RegisterView registerView{};
    int progressRequests = 0;
    int rangeRequests = 0;
};

class Host {
public:
    // Loads the driver and resolves the twelve exports (each one a check).
    bool load(const std::string &dllPath);
    const Exports &exports() const { return library_->exports(); }

    // EnumRo351 with an option text, the slot exchange of AG_Init, then the start code.
    void connect(const std::string &optionText);
    // AG_Init exit; returns the option text written back into the target record.
    std::string exitDriver();

    // Erase and download of the segments through HostService request 15.
    void download(const std::vector<Segment> &segments);

    // Takes every posted message from this thread's queue, dispatching it.
    void pumpMessages();

    HWND window() const { return window_; }
    HostLog &log() { return log_; }
    uint32_t pc() const { return pc_; }
    void *activeWindow() const { return activeWindow_; }
    T51PeripheralMenuEntry *menu() const { return menu_; }
    T51UpdateAllPeripherals updateAll() const { return updateAll_; }

    static constexpr UINT kHostMessage = WM_APP + 51;

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    static uintptr_t service(uint32_t request, uintptr_t argument);

    std::unique_ptr<t51::host::DriverLibrary> library_;
    HWND window_ = nullptr;
    HostLog log_;
    std::vector<char> targetRecord_ = std::vector<char>(T51_TARGET_RECORD_SIZE, 0);
    T51BreakpointRecord *breakpoints_ = nullptr;
    uint32_t pc_ = 0;
    void *activeWindow_ = nullptr;
    T51PeripheralMenuEntry *menu_ = nullptr;
    T51UpdateAllPeripherals updateAll_ = nullptr;
    std::vector<T51DownloadRange> ranges_;
};

std::string hexBytes(const uint8_t *bytes, size_t n);

} // namespace wincheck
