#include <windows.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <thread>

#include "dbg51/parse.h"
#include "dbg51/platform.h"

namespace t51::dbg51 {
namespace {

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        noteInterrupt();
        return TRUE;
    }
    return FALSE;
}

// Delivers this thread's window messages: the driver's panel windows stay open between
// commands and must paint and take their clicks while the prompt waits.
void handleWindowMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        char cls[16] = "";
        if (root) GetClassNameA(root, cls, sizeof cls);
        if (root && lstrcmpA(cls, "#32770") == 0 && IsDialogMessageA(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// No line editing library on Windows: the console's own line input, read on a second
// thread while this one, which owns the windows, handles their messages.
class ConsoleReader : public LineReader {
public:
    ConsoleReader() : lineRead_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~ConsoleReader() override {
        if (lineRead_) CloseHandle(lineRead_);
    }
    bool read(const std::string &prompt, std::string &line) override {
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        if (lineRead_ == nullptr) return readLine(line);
        bool ok = false;
        std::thread reader([&] {
            ok = readLine(line);
            SetEvent(lineRead_);
        });
        while (MsgWaitForMultipleObjects(1, &lineRead_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            handleWindowMessages();
        reader.join();
        return ok;
    }

private:
    static bool readLine(std::string &line) {
        if (!std::getline(std::cin, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    HANDLE lineRead_;
};

} // namespace

void installInterruptHandler() { SetConsoleCtrlHandler(&onConsoleControl, TRUE); }

bool standardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool standardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

std::unique_ptr<LineReader> makeInteractiveReader() {
    return std::make_unique<ConsoleReader>();
}

} // namespace t51::dbg51
