#include "harness/harness.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "program/mcs51/sfr.h"

namespace t51::host {
namespace {

// HostService has no context argument: it finds the one harness here.
Harness *current = nullptr;
std::mutex currentMutex;

constexpr size_t kSetupRecordSize = T51_SETUP_RECORD_TEXT_OFFSET + sizeof(void *) + 16;

} // namespace

Harness::Harness(HarnessListener &listener) : listener_(listener) {
    std::lock_guard<std::mutex> lock(currentMutex);
    current = this;
}

Harness::~Harness() {
    if (started_) exit();
    std::lock_guard<std::mutex> lock(currentMutex);
    if (current == this) current = nullptr;
}

bool Harness::loadDriver(const std::string &path, std::string &error) {
    library_ = DriverLibrary::load(path, error);
    if (!library_) return false;
    window_ = HostWindow::create(*this);
    if (window_->handle() == 0) {
        error = "cannot create the host window";
        return false;
    }
    breakpoints_ = std::make_unique<BreakpointList>(library_->exports());
    return true;
}

bool Harness::enumerate(const std::string &optionText) {
    std::fill(targetRecord_.begin(), targetRecord_.end(), 0);
    const size_t room = targetRecord_.size() - T51_TARGET_RECORD_OPTIONS_OFFSET - 1;
    std::memcpy(targetRecord_.data() + T51_TARGET_RECORD_OPTIONS_OFFSET, optionText.data(),
                std::min(room, optionText.size()));
    return driver().enumRo351(targetRecord_.data(), 2) == T51_ENUM_ANSWER;
}

std::string Harness::optionText() const {
    const char *text = reinterpret_cast<const char *>(targetRecord_.data() + T51_TARGET_RECORD_OPTIONS_OFFSET);
    return std::string(text, strnlen(text, targetRecord_.size() - T51_TARGET_RECORD_OPTIONS_OFFSET));
}

void Harness::handOverSlots() {
    const DriverExports &d = driver();
    d.init(T51_INIT_ACTIVE_WINDOW_SLOT, reinterpret_cast<uintptr_t>(&activeWindow_));
    d.init(T51_INIT_HOST_WINDOW, window_->handle());
    d.init(T51_INIT_BREAKPOINT_LIST, reinterpret_cast<uintptr_t>(breakpoints_->head()));
    d.init(T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&pcVariable_));
    d.init(T51_INIT_HOST_MESSAGE, HostWindow::kMessageNumber);
    d.init(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&Harness::hostService));
}

void Harness::start() {
    linkLost_ = false;
    driver().init(T51_INIT_START, 0);
    driver().init(T51_INIT_PERIPH_MENU, reinterpret_cast<uintptr_t>(&menuVariable_));
    driver().init(T51_INIT_PERIPH_UPDATE, reinterpret_cast<uintptr_t>(&updateVariable_));
    started_ = true;
    window_->pump(0);
}

bool Harness::probeMonitor() {
    uint8_t sp = 0;
    T51AccessAddress address{T51_ADDRESS(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp), 0};
    return driver().memAcc(T51_MEM_READ, &sp, &address, 1) == T51_DONE;
}

void Harness::exit() {
    if (!library_) return;
    driver().init(T51_INIT_EXIT, 0);
    started_ = false;
    window_->pump(0);
}

bool Harness::runSetup() {
    // The driver reads the option text through a pointer at byte 20 of the setup record
    // and writes the new text back into that buffer on OK.
    uint8_t record[kSetupRecordSize] = {};
    char *text = reinterpret_cast<char *>(targetRecord_.data() + T51_TARGET_RECORD_OPTIONS_OFFSET);
    std::memcpy(record + T51_SETUP_RECORD_TEXT_OFFSET, &text, sizeof text);
    const int32_t answer = driver().dllZi3Cap(1, record);
    window_->pump(0);
    return answer == 1;
}

void Harness::erase() {
    driver().init(T51_INIT_FLASH_ERASE, 0);
    window_->pump(0);
}

void Harness::download() {
    driver().init(T51_INIT_FLASH_DOWNLOAD, 0);
    window_->pump(0);
}

void Harness::reset() {
    driver().init(T51_INIT_RESET, 0);
    window_->pump(0);
}

const T51PeripheralMenuEntry *Harness::peripheralMenu() const {
    return reinterpret_cast<const T51PeripheralMenuEntry *>(menuVariable_);
}

T51UpdateAllPeripherals Harness::peripheralUpdate() const {
    return reinterpret_cast<T51UpdateAllPeripherals>(updateVariable_);
}

void Harness::runOnWorker(const std::function<void()> &work, const std::function<RunRequest()> &poll) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        window_->wake();
    });
    bool stopSent = false;
    bool abandoned = false;
    while (!done) {
        window_->pump(20);
        if (done || abandoned) continue;
        switch (poll()) {
        case RunRequest::Stop:
            if (!stopSent) driver().goStep(T51_GO_STOP, 0, nullptr);
            stopSent = true;
            break;
        case RunRequest::Abandon:
            // The run thread sees the driver closed at its next poll and returns.
            abandoned = true;
            exit();
            break;
        case RunRequest::Continue: break;
        }
    }
    worker.join();
    window_->pump(0);
}

void Harness::onDriverMessage(uintptr_t wParam, intptr_t lParam) {
    switch (wParam) {
    case T51_MSG_TEXT:
    case T51_MSG_FLASH_TEXT:
        if (lParam) listener_.onText(reinterpret_cast<const char *>(lParam), wParam == T51_MSG_FLASH_TEXT);
        break;
    case T51_MSG_LINK_LOST:
        linkLost_ = true;
        listener_.onLinkLost();
        break;
    case T51_MSG_SERIAL_OUT:
    case T51_MSG_SERIAL_IN:
        if (lParam) listener_.onSerial(wParam == T51_MSG_SERIAL_OUT, *reinterpret_cast<const T51SerialBlock *>(lParam));
        break;
    default: break;
    }
}

uintptr_t T51_CALL Harness::hostService(uint32_t request, uintptr_t argument) {
    Harness *harness;
    {
        std::lock_guard<std::mutex> lock(currentMutex);
        harness = current;
    }
    return harness ? harness->service(request, argument) : 0;
}

uintptr_t Harness::service(uint32_t request, uintptr_t argument) {
    switch (request) {
    case T51_SERVICE_PROGRESS:
        if (argument) listener_.onProgress(*reinterpret_cast<const T51ProgressRecord *>(argument));
        return 0;
    case T51_SERVICE_REGISTER_VIEW: registers_.announce(reinterpret_cast<const T51RegisterView *>(argument)); return 0;
    case T51_SERVICE_COMMAND:
        if (argument) listener_.onCommand(reinterpret_cast<const char *>(argument));
        return 0;
    case T51_SERVICE_NEXT_RANGE:
        return reinterpret_cast<uintptr_t>(ranges_.next(reinterpret_cast<const T51DownloadRange *>(argument)));
    default: return 0;
    }
}

} // namespace t51::host
