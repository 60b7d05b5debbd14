// The driver's real windows under wine: the Ports and Timer panels opened from the
// peripheral menu, and the modal "Target Setup" dialog of DllZi3Cap code 1.
#include "checks.h"
#include "dialog_units.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace wincheck {
namespace {

// One expected value box: its control id, the direct address whose byte it must show, and the
// exact text of the label beside it. The address doubles as the index into the 256-byte SFR image
// passed to checkPanel.
struct Box {
    int id;
    uint8_t sfr;
    const char *label;
};

// Which SFR each value box shows, as the panels are laid out.
const Box kPortsBoxes[] = {
    {1005, 0x80, "P0"},    {1013, 0x94, "P0M0"},  {1019, 0x93, "P0M1"},  {1006, 0x90, "P1"},   {1014, 0x92, "P1M0"},
    {1020, 0x91, "P1M1"},  {1007, 0xA0, "P2"},    {1015, 0x96, "P2M0"},  {1021, 0x95, "P2M1"}, {1008, 0xB0, "P3"},
    {1016, 0xB2, "P3M0"},  {1022, 0xB1, "P3M1"},  {1009, 0xC0, "P4"},    {1017, 0xB4, "P4M0"}, {1023, 0xB3, "P4M1"},
    {1010, 0xC8, "P5"},    {1018, 0xCA, "P5M0"},  {1024, 0xC9, "P5M1"},  {1011, 0xE8, "P6"},   {1025, 0xCC, "P6M0"},
    {1026, 0xCB, "P6M1"},  {1012, 0xF8, "P7"},    {1027, 0xE2, "P7M0"},  {1028, 0xE1, "P7M1"}, {1029, 0x9D, "P1ASF"},
    {1030, 0xA2, "P_SW1"}, {1031, 0xBA, "P_SW2"},
};
const Box kTimerBoxes[] = {
    {1057, 0x88, "TCON"},  {1061, 0x8C, "TH0"},       {1062, 0x8A, "TL0"},   {1058, 0x89, "TMOD"},  {1063, 0x8D, "TH1"},
    {1064, 0x8B, "TL1"},   {1059, 0x8E, "AUXR"},      {1065, 0xD6, "T2H"},   {1066, 0xD7, "T2L"},   {1060, 0xD1, "T4T3M"},
    {1067, 0xD4, "T3H"},   {1068, 0xD5, "T3L"},       {1069, 0xD2, "T4H"},   {1070, 0xD3, "T4L"},   {1071, 0xC1, "WDT_CONTR"},
    {1072, 0xAB, "WKTCH"}, {1073, 0xAA, "WKTCL"},
};

// Values written before the windows open, so that no box can pass by showing a reset
// value; 0x0A and 0xF3 also catch lower-case or unpadded hex.
struct SfrWrite {
    // A byte to write and the direct address it goes to.
    uint8_t sfr, value;
};
// Keep every address at 0x80 or above and list each only once: the read-back in runWindowsCheck
// fetches 0x80 to 0xFF and compares each entry with the byte found there.
const SfrWrite kWrites[] = {
    {0x89, 0x21}, {0x8C, 0xA5}, {0x8A, 0x5A}, {0x8D, 0xF3}, {0x8B, 0x0C}, {0xD6, 0x12}, {0xD7, 0x34}, {0xD4, 0x0A},
    {0x91, 0x3C}, {0x94, 0xC3}, {0xCA, 0x0A}, {0xA2, 0x40}, {0xE1, 0x7E}, {0x9D, 0x81},
};

// A panel's expectations plus the handle found at run time. The handle stays null until checkPanel
// has opened the panel; runWindowsCheck then uses it for the update test and again after the
// driver's exit.
struct Panel {
    const char *menuName;
    const char *title;
    int cx, cy; // dialog units
    const Box *boxes;
    size_t boxCount;
    HWND window = nullptr;
};

// Text longer than 255 characters is cut. When answerSetup calls this from its own thread, the
// request is answered by the thread that owns the dialog, so it relies on the modal loop running.
std::string windowText(HWND w) {
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    return text;
}

// Two upper-case digits with a leading zero, so 10 becomes "0x0A". The boxes are compared with
// this as plain strings, so case and padding count.
std::string hexText(uint8_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

// Input and result of one findLabel pass. The box is in screen coordinates, the same as the label
// rectangles it is compared with.
struct LabelSearch {
    const char *text;
    RECT box;
    bool found;
};

// Always returns TRUE so that the enumeration goes on past a label with the right text in the
// wrong place; one well-placed match is enough to set found.
BOOL CALLBACK findLabel(HWND child, LPARAM param) {
    auto *s = reinterpret_cast<LabelSearch *>(param);
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof cls);
    if (_stricmp(cls, "Static") != 0 || windowText(child) != s->text) return TRUE;
    RECT r;
    GetWindowRect(child, &r);
    // The label must end at or before the box's left edge, and their vertical middles may differ
    // by 2 px at most. A box from 40 to 54 has its middle at 47, so a label from 42 to 51 (middle
    // 46) matches, while one with its middle at 50 does not.
    const int labelMid = (r.top + r.bottom) / 2, boxMid = (s->box.top + s->box.bottom) / 2;
    if (r.right <= s->box.left && labelMid - boxMid <= 2 && boxMid - labelMid <= 2) s->found = true;
    return TRUE;
}

// Allows 2 px either way in each dimension: a wanted width of 300 accepts 298 to 302.
bool sizeMatches(const RECT &r, const DialogSize &want) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    return w >= want.width - 2 && w <= want.width + 2 && h >= want.height - 2 && h <= want.height + 2;
}

// Size first, then the top-left corner: left 100, top 50, right 400, bottom 250 gives
// "300x200+100+50".
std::string rectText(const RECT &r) {
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

// Opens one panel through its menu entry and compares it with the SFR image, which must already
// hold what the board returned. It gives up early when the entry is missing or no visible window
// appears; otherwise the window is left open for the later steps.
void checkPanel(Host &host, Panel &p, const uint8_t *sfrs) {
    T51PeripheralMenuEntry *entry = nullptr;
    for (T51PeripheralMenuEntry *e = host.menu(); e && e->marker != -1; ++e)
        if (e->name && std::strcmp(e->name, p.menuName) == 0) entry = e;
    if (!check(entry && entry->open && entry->descriptor, std::string("menu entry \"") + p.menuName + "\" present")) return;
    entry->open(entry);
    host.pumpMessages();
    p.window = static_cast<HWND>(entry->descriptor->window);
    if (!check(p.window && IsWindow(p.window) && IsWindowVisible(p.window),
               std::string("\"") + p.menuName + "\" opens a visible window"))
        return;
    check(windowText(p.window) == p.title, std::string("window title \"") + p.title + "\"", "\"" + windowText(p.window) + "\"");

    const DialogSize want = expectedDialogSize(p.cx, p.cy);
    RECT r;
    GetWindowRect(p.window, &r);
    check(sizeMatches(r, want),
          std::string(p.title) + " is " + std::to_string(p.cx) + "x" + std::to_string(p.cy) + " dialog units (" +
              std::to_string(want.width) + "x" + std::to_string(want.height) + " px)",
          "window " + rectText(r));
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // These are differences between sums of edges, so each is twice the distance between the
    // centres, and the limit of 3 means 1.5 px. A window from 362 to 663 in a work area from 0 to
    // 1024 gives 1025 - 1024 = 1, half a pixel off.
    const int dx = (r.left + r.right) - (work.left + work.right), dy = (r.top + r.bottom) - (work.top + work.bottom);
    check(dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3, std::string(p.title) + " opens centred on the screen", "window " + rectText(r));

    // Mismatches are gathered over the whole loop, so one FAIL line names every wrong box.
    std::string wrong;
    size_t editable = 0, unlabelled = 0;
    for (size_t i = 0; i < p.boxCount; ++i) {
        const Box &b = p.boxes[i];
        HWND box = GetDlgItem(p.window, b.id);
        // The placeholder can never equal a hex value, so a missing control is reported as a wrong
        // box.
        const std::string text = box ? windowText(box) : "(no box)";
        if (text != hexText(sfrs[b.sfr])) wrong += std::string(" ") + b.label + "=" + text + " want " + hexText(sfrs[b.sfr]);
        if (box && !(GetWindowLongA(box, GWL_STYLE) & ES_READONLY)) ++editable;
        LabelSearch search{b.label, {}, false};
        if (box) GetWindowRect(box, &search.box);
        EnumChildWindows(p.window, findLabel, reinterpret_cast<LPARAM>(&search));
        if (!search.found) ++unlabelled;
        std::printf("  %s %-9s box %d: %s\n", p.title, b.label, b.id, text.c_str());
    }
    check(wrong.empty(), std::string(p.title) + ": all " + std::to_string(p.boxCount) + " boxes show the board's SFR values",
          wrong);
    check(editable == 0, std::string(p.title) + ": value boxes are read-only", std::to_string(editable) + " editable");
    check(unlabelled == 0, std::string(p.title) + ": each box has its label on its left", std::to_string(unlabelled) + " without");
}

struct SetupWatch {
    std::atomic<bool> done{false};
};

// Tests before the first sleep and once more after the last, so a condition that comes true in the
// final 50 ms still counts.
bool waitFor(const std::function<bool()> &ready, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (ready()) return true;
        Sleep(50);
    }
    return ready();
}

// Runs beside the modal loop: looks at the dialog, then chooses COM3 and types 300 as
// the user would, and OK.
void answerSetup(SetupWatch &watch) {
    HWND dialog = nullptr;
    waitFor([&] { return (dialog = FindWindowA(nullptr, "Target Setup")) && IsWindowVisible(dialog); }, 15000);
    if (!check(dialog != nullptr, "\"Target Setup\" dialog shown")) return;

    const DialogSize want = expectedDialogSize(139, 96);
    RECT r;
    GetWindowRect(dialog, &r);
    check(sizeMatches(r, want),
          "Target Setup is 139x96 dialog units (" + std::to_string(want.width) + "x" + std::to_string(want.height) + " px)",
          "window " + rectText(r));
    HWND port = GetDlgItem(dialog, 1000), baud = GetDlgItem(dialog, 1001);
    check(port && windowText(port) == "COM5", "port list shows COM5 from -S5", port ? "\"" + windowText(port) + "\"" : "no combo 1000");
    check(baud && windowText(baud) == "9600", "baud field shows 9600 from -B9600", baud ? "\"" + windowText(baud) + "\"" : "no combo 1001");
    char last[32] = "";
    // List indexes start at 0, so item 31 is the 32nd entry; likewise item 6 below is the seventh
    // rate.
    SendMessageA(port, CB_GETLBTEXT, 31, reinterpret_cast<LPARAM>(last));
    check(SendMessageA(port, CB_GETCOUNT, 0, 0) == 32 && std::strcmp(last, "COM32") == 0, "port list holds COM1 to COM32");
    char rate[32] = "";
    SendMessageA(baud, CB_GETLBTEXT, 6, reinterpret_cast<LPARAM>(rate));
    check(SendMessageA(baud, CB_GETCOUNT, 0, 0) == 7 && std::strcmp(rate, "115200") == 0, "baud list holds 7 rates up to 115200");
    // Index 2 is the third entry, COM3, which must come back as -S3.
    SendMessageA(port, CB_SETCURSEL, 2, 0);
    SetWindowTextA(baud, "300");
    // Posted rather than sent, so this thread doesn't wait while the dialog handles OK and closes.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    watch.done = true;
}

} // namespace

// The steps build on each other: load, connect, write and read back the SFRs, open the panels,
// refresh, run the modal dialog, exit. A failure that would make the later checks meaningless
// returns 1 at once; others are counted and decide the status at the end.
int runWindowsCheck(const std::string &dll, int comPort) {
    Host host;
    if (!host.load(dll)) return 1;
    host.connect("-S" + std::to_string(comPort) + " -B115200 -O0");
    if (!check(host.menu() != nullptr, "AG_Init 0x0307 hands over the peripheral menu")) return 1;

    for (const auto &w : kWrites) {
        uint8_t value = w.value;
        T51AccessAddress a{T51_ADDRESS(T51_CLASS_DIRECT_DATA, w.sfr), 0};
        host.exports().memAcc(T51_MEM_WRITE, &value, &a, 1);
    }
    uint8_t sfrs[256] = {};
    // Reading 128 bytes into the upper half makes the array index equal the SFR address. The
    // panels are compared with this read-back, so boxes whose SFRs were not written above are
    // checked too.
    T51AccessAddress a{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x80), 0};
    const uint32_t r = host.exports().memAcc(T51_MEM_READ, sfrs + 0x80, &a, 128);
    std::string unchanged;
    for (const auto &w : kWrites)
        if (sfrs[w.sfr] != w.value) unchanged += " " + hexText(w.sfr);
    if (!check(r == 0 && unchanged.empty(), "the board holds the SFR values written for the panels", unchanged)) return 1;

    // 8-point MS Sans Serif at 96 dpi has the dialog base units 6 x 13; another font here
    // would make every size check below measure the wrong thing.
    const DialogSize units = expectedDialogSize(4, 8);
    check(units.baseX == 6 && units.baseY == 13, "8-point MS Sans Serif gives dialog base units 6x13",
          std::to_string(units.baseX) + "x" + std::to_string(units.baseY) + " (is fonts-wine in the prefix?)");

    Panel ports{"All Ports", "Ports", 171, 153, kPortsBoxes, std::size(kPortsBoxes)};
    Panel timer{"All Timers", "Timer", 192, 107, kTimerBoxes, std::size(kTimerBoxes)};
    checkPanel(host, ports, sfrs);
    checkPanel(host, timer, sfrs);

    if (timer.window) {
        // A new value on the board reaches the open window through the host's update call.
        uint8_t th0 = 0x6B;
        a = {T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x8C), 0};
        host.exports().memAcc(T51_MEM_WRITE, &th0, &a, 1);
        sfrs[0x8C] = th0;
        // Without the refresh the box would still show 0xA5 from kWrites, and the next check would
        // fail.
        if (host.updateAll()) host.updateAll()();
        check(windowText(GetDlgItem(timer.window, 1061)) == "0x6B", "update call refreshes TH0 in the Timer window to 0x6B",
              windowText(GetDlgItem(timer.window, 1061)));
        SetActiveWindow(timer.window);
        host.pumpMessages();
        check(host.activeWindow() == timer.window, "activating Timer puts its handle in the host's active-window slot");
    }

    // The modal dialog, answered from a second thread while its loop runs here.
    char options[T51_OPTION_TEXT_SIZE + 8] = "-S5 -B9600 -O7";
    uint8_t record[64] = {};
    char *text = options;
    // The record holds a pointer to the option text, not the text itself. The driver therefore
    // edits the options array in place, which is what the final comparison reads.
    std::memcpy(record + T51_SETUP_RECORD_TEXT_OFFSET, &text, sizeof text);
    SetupWatch watch;
    // The thread must start before the call below, which doesn't return until the dialog is
    // closed.
    std::thread user(answerSetup, std::ref(watch));
    const int32_t result = host.exports().dllZi3Cap(1, record);
    user.join();
    check(result == 1 && watch.done, "DllZi3Cap code 1 ends with OK and returns 1", "returned " + std::to_string(result));
    // -O7 was not touched in the dialog, so its return shows that other options survive the
    // rewrite.
    check(std::strcmp(options, "-S3 -B300 -O7") == 0, "OK with COM3 and 300 typed writes back -S3 -B300 -O7",
          std::string("\"") + options + "\"");

    host.exitDriver();
    check(!IsWindow(ports.window) && !IsWindow(timer.window), "exit closes the peripheral windows");
    return failures() ? 1 : 0;
}

} // namespace wincheck
