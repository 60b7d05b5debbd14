/*
 * Plays the debugger's side towards the loaded driver and records what comes back. The expected
 * order is load, connect, download if wanted, then exitDriver, since each step uses what the
 * earlier ones set up. connect hands over addresses of Host members along with a window handle and
 * a callback; the driver answers through windowProc and service, both static, which reach the
 * object through g_host and write to its log. Test code then compares that log with what it
 * expects through check.
 */
#include "host.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <type_traits>

namespace wincheck {
namespace {

int g_failures = 0;
Host *g_host = nullptr; // HostService has no context argument: one host per process

} // namespace

bool check(bool ok, const std::string &name, const std::string &detail) {
    if (ok) {
        std::printf("PASS %s\n", name.c_str());
    } else {
        ++g_failures;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Flushed per line so that results already printed are not lost in the buffer if the driver
    // brings the process down.
    std::fflush(stdout);
    return ok;
}

int failures() { return g_failures; }

std::string hexBytes(const uint8_t *bytes, size_t n) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i) out += ' ';
        out += cell;
    }
    return out;
}

bool readIntelHex(const std::string &path, std::vector<Segment> &segments, std::string &error) {
    t51::program::HexImage image;
    t51::program::HexError hexError;
    if (!t51::program::readIntelHexFile(path, image, hexError)) {
        error = hexError.message;
        return false;
    }
    // Taken over only after a successful read, so on failure the caller's segments stay as they
    // were.
    segments = std::move(image.ranges);
    return true;
}

bool Host::load(const std::string &dllPath) {
    g_host = this;
    std::string error;
    library_ = t51::host::DriverLibrary::load(dllPath, error);
    return check(library_ != nullptr, "LoadLibrary " + dllPath + ", twelve exports resolved by name", error);
}

LRESULT CALLBACK Host::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHostMessage && g_host) {
        HostLog &log = g_host->log_;
        if (InSendMessage()) {
            log.sentWords.push_back(static_cast<unsigned>(wParam));
        } else {
            log.postedWords.push_back(static_cast<unsigned>(wParam));
        }
        if ((wParam == T51_MSG_TEXT || wParam == T51_MSG_FLASH_TEXT) && lParam) {
            // The text is copied, so the log does not depend on the sender's buffer, and it keeps
            // any trailing newline, which the exact comparisons in driver_check.cpp include.
            log.texts.emplace_back(reinterpret_cast<const char *>(lParam));
            std::printf("host text (%u): %s", static_cast<unsigned>(wParam), log.texts.back().c_str());
            if (log.texts.back().empty() || log.texts.back().back() != '\n') std::printf("\n");
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

uintptr_t Host::service(uint32_t request, uintptr_t argument) {
    if (!g_host) return 0;
    HostLog &log = g_host->log_;
    switch (request) {
    case T51_SERVICE_REGISTER_VIEW:
        ++log.registerViewRequests;
        if (argument) log.registerView = *reinterpret_cast<T51RegisterView *>(argument);
        return 0;
    case T51_SERVICE_PROGRESS:
        ++log.progressRequests;
        return 0;
    // Walks ranges_ by address: 0 asks for the first entry, any other argument must be a pointer
    // handed out earlier. With three entries the answers are &ranges[0], &ranges[1], &ranges[2],
    // then 0. Resizing ranges_ during a walk would invalidate those pointers.
    case T51_SERVICE_NEXT_RANGE: {
        ++log.rangeRequests;
        auto &ranges = g_host->ranges_;
        if (ranges.empty()) return 0;
        if (argument == 0) return reinterpret_cast<uintptr_t>(&ranges[0]);
        auto *previous = reinterpret_cast<T51DownloadRange *>(argument);
        const size_t next = static_cast<size_t>(previous - ranges.data()) + 1;
        return next < ranges.size() ? reinterpret_cast<uintptr_t>(&ranges[next]) : 0;
    }
    default:
        return 0;
    }
}

void Host::connect(const std::string &optionText) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "wincheck_host";
    RegisterClassA(&wc);
    // A real top-level window that is never shown: SendMessage and PostMessage reach it
    // as they reach a debugger's main window.
    window_ = CreateWindowExA(0, wc.lpszClassName, "wincheck host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
    check(window_ != nullptr, "hidden host window created");

    // The + 1 copies the terminating zero too, and text plus zero must fit in the record behind
    // the offset.
    std::memcpy(targetRecord_.data() + T51_TARGET_RECORD_OPTIONS_OFFSET, optionText.c_str(), optionText.size() + 1);
    const int32_t answer = exports().enumRo351(targetRecord_.data(), 2);
    check(answer == T51_ENUM_ANSWER, "EnumRo351 code 2 answers 8051", "got " + std::to_string(answer));

    const auto &ag = exports().init;
    uintptr_t menuVariable = 0, updateVariable = 0;
    ag(T51_INIT_PERIPH_MENU, reinterpret_cast<uintptr_t>(&menuVariable));
    ag(T51_INIT_PERIPH_UPDATE, reinterpret_cast<uintptr_t>(&updateVariable));
    // From here on the driver is given addresses inside this object, so the Host must not move or
    // go away while the driver may still use them.
    ag(T51_INIT_ACTIVE_WINDOW_SLOT, reinterpret_cast<uintptr_t>(&activeWindow_));
    ag(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(window_));
    ag(T51_INIT_BREAKPOINT_LIST, reinterpret_cast<uintptr_t>(&breakpoints_));
    ag(T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&pc_));
    ag(T51_INIT_HOST_MESSAGE, kHostMessage);
    ag(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&Host::service));
    menu_ = reinterpret_cast<T51PeripheralMenuEntry *>(menuVariable);
    updateAll_ = reinterpret_cast<T51UpdateAllPeripherals>(updateVariable);

    const uint32_t result = ag(T51_INIT_START, 0);
    check(result == 0, "AG_Init start returns 0", "got " + std::to_string(result));
    check(log_.registerViewRequests == 1 && log_.registerView.groupCount == 2 && log_.registerView.itemCount == 22,
          "start registers the register view (2 groups, 22 items)",
          std::to_string(log_.registerViewRequests) + " requests, " + std::to_string(log_.registerView.groupCount) +
              " groups, " + std::to_string(log_.registerView.itemCount) + " items");
}

// The total is summed first because every entry carries it. Segments of 3 and 5 bytes give three
// entries, each with total 8, the last being the zero-length end mark. Entries point into the
// caller's segments, which must stay alive and unchanged while the driver walks them.
void Host::download(const std::vector<Segment> &segments) {
    uint32_t total = 0;
    for (const auto &s : segments) total += static_cast<uint32_t>(s.bytes.size());
    ranges_.clear();
    for (const auto &s : segments) ranges_.push_back({s.start, static_cast<uint32_t>(s.bytes.size()), s.bytes.data(), total});
    ranges_.push_back({0, 0, nullptr, total});
    exports().init(T51_INIT_FLASH_ERASE, 0);
    exports().init(T51_INIT_FLASH_DOWNLOAD, 0);
}

std::string Host::exitDriver() {
    exports().init(T51_INIT_EXIT, 0);
    // Posted messages reach windowProc only when dispatched, so without this the notices posted on
    // exit would be missing from the log.
    pumpMessages();
    return std::string(targetRecord_.data() + T51_TARGET_RECORD_OPTIONS_OFFSET);
}

void Host::pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace wincheck
