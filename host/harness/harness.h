// The host side of the driver contract: loads the driver, hands over the host's slots,
// answers HostService and receives the driver's window messages. One per process, since
// HostService carries no context.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/breakpoint_list.h"
#include "harness/download_ranges.h"
#include "harness/driver_library.h"
#include "harness/host_window.h"
#include "harness/register_view.h"
#include "tether51/host.h"

namespace t51::host {

// What the harness passes on. Text, progress and commands may arrive on the thread that
// runs the target (see Harness::runOnWorker).
class HarnessListener {
public:
    virtual ~HarnessListener() = default;
    virtual void onProgress(const T51ProgressRecord &) {}
    // flash: the driver sent it with word parameter 6 (flash mode) rather than 12.
    virtual void onText(const std::string &, bool /*flash*/) {}
    virtual void onLinkLost() {}
    // HostService 4: a command text for the host to run ("U $\n", breakpoint commands).
    virtual void onCommand(const std::string &) {}
    // AG_Serial: a serial block sent with word parameter 3 (out) or 4 (in).
    virtual void onSerial(bool /*out*/, const T51SerialBlock &) {}
};

class Harness : private MessageSink {
public:
    explicit Harness(HarnessListener &listener);
    ~Harness() override;
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    bool loadDriver(const std::string &path, std::string &error);
    const DriverExports &driver() const { return library_->exports(); }
    const std::string &driverPath() const { return library_->path(); }
    bool driverLoaded() const { return library_ != nullptr; }

    // EnumRo351 code 2 over the target record holding `optionText`; true when the driver
    // answered as an 8051 driver.
    bool enumerate(const std::string &optionText);
    // The option text in the target record (the driver writes it back at exit).
    std::string optionText() const;
    // Hands over the window, message number, HostService and the host's variables
    // (AG_Init 0x0309 to 0x0312).
    void handOverSlots();
    // AG_Init start, then fetches the peripheral menu and the update function.
    void start();
    // AG_Init exit; afterwards the driver holds no pointer into the harness that it uses.
    void exit();
    bool started() const { return started_; }
    // One read of the stack pointer: the start reports no link failure, so this is how a
    // host learns whether a monitor answers.
    bool probeMonitor();

    // DllZi3Cap code 1 over the target record's option text; true when the user chose OK
    // (the record then holds the new text).
    bool runSetup();

    // Flash: AG_Init 0x0313, then 0x0314 over the download ranges.
    void erase();
    void download();
    void reset();
    DownloadRanges &ranges() { return ranges_; }

    BreakpointList &breakpoints() { return *breakpoints_; }
    RegisterView &registers() { return registers_; }
    uint32_t pcVariable() const { return pcVariable_; }
    void *activeWindow() const { return activeWindow_; }
    const T51PeripheralMenuEntry *peripheralMenu() const;
    T51UpdateAllPeripherals peripheralUpdate() const;
    bool linkLost() const { return linkLost_; }

    // Delivers posted messages, waiting up to `milliseconds` for one.
    void pump(int milliseconds) { window_->pump(milliseconds); }

    // What the host wants while the target runs.
    enum class RunRequest {
        Continue,
        Stop,    // the stop request (AG_GoStep 1), sent once, as a host's stop button does
        Abandon, // the board is gone: end the driver (AG_Init exit), which ends the run
                 // with the link-loss notice
    };
    // Runs `work` (a step or a run) on a second thread; meanwhile this thread handles the
    // driver's messages and asks `poll` every 20 ms what to do, until the work is done.
    void runOnWorker(const std::function<void()> &work, const std::function<RunRequest()> &poll);

private:
    void onDriverMessage(uintptr_t wParam, intptr_t lParam) override;
    static uintptr_t T51_CALL hostService(uint32_t request, uintptr_t argument);
    uintptr_t service(uint32_t request, uintptr_t argument);

    HarnessListener &listener_;
    std::unique_ptr<DriverLibrary> library_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<BreakpointList> breakpoints_;
    DownloadRanges ranges_;
    RegisterView registers_;
    std::vector<uint8_t> targetRecord_ = std::vector<uint8_t>(T51_TARGET_RECORD_SIZE, 0);
    uint32_t pcVariable_ = 0;
    void *activeWindow_ = nullptr;
    uintptr_t menuVariable_ = 0;
    uintptr_t updateVariable_ = 0;
    std::atomic<bool> linkLost_{false};
    bool started_ = false;
};

} // namespace t51::host
