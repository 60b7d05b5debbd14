// host32: a 32-bit host for the i686 tether51.dll, run under wine's 32-bit loader. It
// shows what only a 32-bit process can: the export table as the loader resolves it,
// cdecl calls with the host's records at their 32-bit offsets, a stop sent from a second
// thread while a run waits, and a driver window made in this process.
//
//   host32 DLL COMPORT HEXFILE     (the labels come from the .map beside HEXFILE)
//
// Prints PASS/FAIL lines; exits 0 only when every check passed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "driver_exports.h"
#include "host_side.h"
#include "layouts.h"
#include "program/intel_hex.h"
#include "program/map_file.h"
#include "report.h"

using namespace host32;

namespace {

constexpr uint32_t kRegPc = 0x500;
constexpr uint32_t kReadMemory = 1, kWriteMemory = 2;
// The link runs between an emulated guest and a board on the host: waits toward the
// board are generous, and a failure says which side was slow.
constexpr auto kRunBound = std::chrono::seconds(60);

// Polls every 10 ms on the calling thread, so ready may pump messages or call the driver. It runs
// at least once even with a bound of zero, and once more at the deadline, so a condition that came
// true during the last sleep still counts.
bool waitUntil(const std::function<bool()> &ready, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end) return ready();
        Sleep(10);
    }
    return true;
}

// State shared by the checks, which run in a fixed order and build on one another: connect() hands
// the driver addresses inside host, so the Session must stay in place while the driver is used,
// and serialAndExit() compares the target record with the options stored here.
struct Session {
    DriverExports driver;
    HostSide host;
    std::string options;

    // Reads one byte through AG_MemAcc. A byte the driver does not fill stays 0, so a caller that
    // must tell a failed read from a real zero has to pass result.
    uint32_t readByte(uint32_t cls, uint32_t offset, uint32_t *result = nullptr) {
        uint8_t byte = 0;
        AccessAddress a{hostAddress(cls, offset), 0};
        const uint32_t r = driver.call(Export::MemAcc, {kReadMemory, arg(&byte), arg(&a), 1});
        if (result) *result = r;
        return byte;
    }
};

// Both lists are sorted, so the order in the export table does not matter, but an extra, missing
// or decorated name fails the comparison. The names found are printed as the detail.
void checkExportTable(Session &s) {
    std::vector<std::string> names = s.driver.exportedNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> want(kExportNames.begin(), kExportNames.end());
    std::sort(want.begin(), want.end());
    std::string got;
    for (const auto &n : names) got += " " + n;
    check(names == want, "the loaded image exports exactly the twelve undecorated names", got);
}

// Hands over the target record and the addresses of the host's variables, starts the driver, then
// proves the link with a byte written and read back. main() gives up if anything here fails, so
// the later checks can rely on a working link and a filled register view.
void connect(Session &s, int comPort) {
    unsigned error = 0;
    check(s.host.createWindow(error), "hidden host window created", "error " + std::to_string(error));
    s.options = "-S" + std::to_string(comPort) + " -B115200 -O3";
    // The + 1 copies the terminator too. For COM2 the text is "-S2 -B115200 -O3", 16 characters,
    // so it takes bytes 1300 to 1316 of the 1400-byte record.
    std::memcpy(s.host.targetRecord.data() + kOptionOffset, s.options.c_str(), s.options.size() + 1);
    check(s.driver.call(Export::EnumRo, {arg(s.host.targetRecord.data()), 7}) == 0, "EnumRo351 with code 7 answers 0");
    const uint32_t answer = s.driver.call(Export::EnumRo, {arg(s.host.targetRecord.data()), 2});
    check(answer == 8051, "EnumRo351 (record first, code second) answers 8051", std::to_string(answer));
    check(s.driver.call(Export::HistFunc, {1, 2, 3, 4}) == 0, "AG_HistFunc answers 0");
    check(s.driver.call(Export::Zi3Cap, {7, 0}) == 0, "DllZi3Cap with code 7 answers 0");

    HostSide &h = s.host;
    // These calls pass addresses of host variables, not their values. Later checks look at the
    // same variables to see what the driver stored: menuVariable for the menu table, pc after a
    // run, activeWindow after a click.
    s.driver.call(Export::Init, {InitMenu, arg(&h.menuVariable)});
    s.driver.call(Export::Init, {InitUpdateAll, arg(&h.updateVariable)});
    s.driver.call(Export::Init, {InitActiveWindow, arg(&h.activeWindow)});
    s.driver.call(Export::Init, {InitHostWindow, arg(h.window())});
    s.driver.call(Export::Init, {InitBreakpoints, arg(&h.breakpointHead)});
    s.driver.call(Export::Init, {InitPcSlot, arg(&h.pc)});
    s.driver.call(Export::Init, {InitMessage, HostSide::kMessage});
    // The service has to be known before the start call below, because the register view comes in
    // through it and is checked straight after the start.
    s.driver.call(Export::Init, {InitService, arg(reinterpret_cast<const void *>(&HostSide::service))});
    check(s.driver.call(Export::Init, {InitStart, 0}) == 0, "AG_Init start returns 0");

    // The register view, read through its 32-bit layout: 6-byte groups, 65-byte items.
    const RegisterView &v = h.registerView;
    // Guards the checks that follow: they index groups and items only if the counts fit and both
    // pointers are set, as && stops at the first false operand.
    const bool shape = h.registerViewRequests == 1 && v.groupCount == 2 && v.itemCount == 22 && v.groups && v.items;
    check(shape && std::strcmp(v.groups[0].groupName, "Regs") == 0 && std::strcmp(v.groups[1].groupName, "Sys") == 0 &&
              v.groups[1].zero == 0 && v.groups[1].one == 1,
          "register view: 2 groups \"Regs\" and \"Sys\" at 6-byte steps, name pointer at byte 2");
    // Indexing tests the packing as well: at 65 bytes each, item 12 starts at byte 780 and item 21
    // at byte 1365, so a record of another size would put the names and numbers in the wrong
    // place.
    check(shape && std::strcmp(v.items[0].itemName, "R0") == 0 && std::strcmp(v.items[12].itemName, "PC  $") == 0 &&
              v.items[12].pcMark == 1 && v.items[12].number == 20 && v.items[13].number == 0x100 &&
              v.items[21].present == 0 && s.driver.insideImage(reinterpret_cast<const void *>(v.getter)) &&
              s.driver.insideImage(reinterpret_cast<const void *>(v.setter)),
          "register view: 22 items at 65-byte steps (R0, \"PC  $\" with its mark, PSW 0x100, blank last), hooks in the DLL");

    // The board keeps what earlier programs left in it: the link is up when a byte
    // written to free direct RAM reads back.
    uint8_t mark = 0xA7;
    AccessAddress a{hostAddress(ClassDirect, 0x7F), 0};
    // The mark is not 0, the value readByte() starts from, so a read that fills nothing cannot
    // pass for a match. The address word is 0xF000007F: class 0xF0 in the top byte, offset 0x7F
    // below.
    const uint32_t w = s.driver.call(Export::MemAcc, {kWriteMemory, arg(&mark), arg(&a), 1});
    uint32_t result = 0;
    const uint32_t back = s.readByte(ClassDirect, 0x7F, &result);
    check(w == Done && result == Done && back == mark, "link up through COM" + std::to_string(comPort) + ": a byte written reads back",
          "write " + std::to_string(w) + ", read " + std::to_string(result) + ", got " + hex(back) +
              " (the board on the host did not answer the guest: is sim51 on the guest's COM2?)");
}

// Offers the image's ranges through HostService, lets the driver erase and program, and judges the
// outcome by the notices, the progress records and a read back. The ranges point into image's own
// bytes, so image must outlive the download.
void download(Session &s, const t51::program::HexImage &image) {
    HostSide &h = s.host;
    const uint32_t total = image.totalBytes();
    for (const auto &r : image.ranges) h.ranges.push_back({hostAddress(ClassCode, r.start), static_cast<uint32_t>(r.bytes.size()), r.bytes.data(), total});
    // A length of 0 ends the list. It is added before the driver is called, since service() hands
    // out pointers into this vector and a later push_back could move it.
    h.ranges.push_back({0, 0, nullptr, total});
    s.driver.call(Export::Init, {InitErase, 0});
    s.driver.call(Export::Init, {InitDownload, 0});
    const std::string count = std::to_string(total);
    size_t written = 0, verified = 0;
    // The comparison covers the whole text including the byte count and newline, and a match adds
    // 1. Both totals must be exactly 1, so a repeated message fails as surely as a missing one.
    for (const auto &n : h.notices()) {
        written += n.sent && n.word == NoticeFlashText && n.text == "Flash Write Done: " + count + " bytes programmed.\n";
        verified += n.sent && n.word == NoticeFlashText && n.text == "Flash Verify Done: " + count + " bytes programmed.\n";
    }
    check(written == 1 && verified == 1, "download of " + count + " bytes from 16-byte DownloadRange records, written and verified");
    // The end marker is part of the size. With two ranges in the image the list has three entries,
    // and reaching the marker takes three requests: one with 0, one with the first range and one
    // with the second.
    check(h.rangeRequests >= static_cast<int>(h.ranges.size()), "HostService 15 walked all " + std::to_string(h.ranges.size()) + " ranges",
          std::to_string(h.rangeRequests) + " requests");
    bool sane = !h.progress.empty();
    // A set drops repeats and order, so this shows that the three job codes all occurred and no
    // other did, not how often or in which sequence.
    std::set<int32_t> jobs;
    for (size_t i = 0; i < h.progress.size(); ++i) {
        const ProgressRecord &p = h.progress[i];
        sane &= p.fullScale == 100 && p.zero == 0 && p.percent >= 0 && p.percent <= 100 && !h.progressTexts[i].empty();
        jobs.insert(p.job);
    }
    check(sane && jobs == std::set<int32_t>{1, 2, 3}, "progress records: job 1/3/2, percent 0..100, full scale 100 at byte 12, text at 16",
          std::to_string(h.progress.size()) + " records");

    // Every byte back through the code class (the cache started empty).
    bool same = true;
    for (const auto &r : image.ranges) {
        std::vector<uint8_t> back(r.bytes.size());
        // errorAddress starts as 0xDEAD, so finding 0 afterwards shows that the driver cleared it
        // and did not merely leave it untouched.
        AccessAddress a{hostAddress(ClassCode, r.start), 0xDEAD};
        same &= s.driver.call(Export::MemAcc, {kReadMemory, arg(back.data()), arg(&a), static_cast<uint32_t>(back.size())}) == Done &&
                a.errorAddress == 0 && back == r.bytes;
    }
    check(same, "code memory reads back the downloaded program");
}

// Host-owned bytes of a breakpoint record that the driver must leave alone.
void fillHostOwned(BreakpointRecord &r) {
    // Each byte gets a value of its own, 0xC0 to 0xD7 here and 0xE0 to 0xE7 below, so a shifted
    // copy is noticed as well as an overwrite. hostOwnedIntact() expects the same formulas.
    for (size_t i = 0; i < sizeof r.hostOwned16; ++i) r.hostOwned16[i] = static_cast<uint8_t>(0xC0 + i);
    for (size_t i = 0; i < sizeof r.hostOwned44; ++i) r.hostOwned44[i] = static_cast<uint8_t>(0xE0 + i);
}
bool hostOwnedIntact(const BreakpointRecord &r) {
    for (size_t i = 0; i < sizeof r.hostOwned16; ++i)
        if (r.hostOwned16[i] != static_cast<uint8_t>(0xC0 + i)) return false;
    for (size_t i = 0; i < sizeof r.hostOwned44; ++i)
        if (r.hostOwned44[i] != static_cast<uint8_t>(0xE0 + i)) return false;
    return true;
}

// Runs AG_GoStep on a second thread so that this one can pump the host window meanwhile.
struct Run {
    // Set after result is stored, so whoever sees finished as true can also read the result of the
    // call.
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::thread thread;
    // The thread keeps a pointer to this object and a reference to the session, so neither may
    // move or end before the thread does. A std::thread destroyed while still joinable terminates
    // the process, so wait() has to succeed first.
    Run(Session &s, uint32_t code) {
        thread = std::thread([&s, this, code] {
            result = s.driver.call(Export::GoStep, {code, 0, 0});
            finished = true;
        });
    }
    // Pumping is part of the condition because a message the run sends to the host window from its
    // own thread blocks that thread until this one handles it. The thread is joined when the run
    // has ended; after a false answer wait() may be called again, after a true one it may not.
    bool wait(Session &s, std::chrono::milliseconds bound) {
        const bool ended = waitUntil([&] { s.host.pump(); return finished.load(); }, bound);
        if (ended) thread.join();
        return ended;
    }
};

// Runs the downloaded program from address 0 to a breakpoint with a pass count, then checks what
// the driver changed in the host's record and what it left alone. The program stays halped at the
// breakpoint, and stopFromSecondThread() continues from there.
void breakpointRun(Session &s, const t51::program::MapSymbols &map) {
    const auto countCalls = map.code.find("_count_calls"), callCount = map.all.find("_call_count");
    if (!check(countCalls != map.code.end() && callCount != map.all.end(), "map gives _count_calls and _call_count")) return;
    uint32_t pc = hostAddress(ClassCode, 0);
    s.driver.call(Export::RegAcc, {2, kRegPc, arg(&pc)});

    BreakpointRecord bp{};
    fillHostOwned(bp);
    bp.flags = 0x10 | 0x100; // 0x100 is the host's own bit
    bp.address = hostAddress(ClassCode, countCalls->second);
    // Three arrivals pass and the fourth stops, counting 4, 3, 2, 1, which is why the record must
    // show 1 afterwards. The stop comes at the function's entry, before the fourth call has
    // counted itself, so call_count still reads 3.
    bp.passCount = 4;
    bp.backLink = &s.host.breakpointHead;
    s.host.breakpointHead = &bp;
    uint32_t at = bp.address;
    // The breakpoint is announced twice: by address through AG_BpInfo, then with the full record
    // through AG_BreakFunc. The removal further down undoes both in the same order.
    s.driver.call(Export::BpInfo, {BpAccept, arg(&at)});
    const uint32_t returned = s.driver.call(Export::BreakFunc, {1, 0, arg(&at), arg(&bp)});
    check(returned == arg(&bp), "AG_BreakFunc code 1 returns the record pointer it was given");
    // The record's flag and the answer use different bits: 0x10 in the flags comes back as 0x08.
    check(s.driver.call(Export::BpInfo, {1, arg(&at)}) == 0x08, "AG_BpInfo reads the enabled mark from the flags at byte 8");

    Run run(s, Go);
    if (!check(run.wait(s, kRunBound), "run with pass count 4 ends at the breakpoint",
               "no stop within 60 s: the guest process is slow or the board stopped answering")) {
        // The run may still be going on its own thread, so it is told to stop and given a second
        // wait in which it can be joined.
        s.driver.call(Export::GoStep, {GoStop, 0, 0});
        run.wait(s, kRunBound);
        return;
    }
    check(run.result == Done && s.host.pc == bp.address, "the run stops at _count_calls; the PC variable holds " + hex(bp.address, 8),
          "PC " + hex(s.host.pc, 8) + ", result " + std::to_string(run.result));
    const uint32_t count = s.readByte(ClassDirect, callCount->second);
    check(count == 3, "the 4th call stops it: call_count is 3", hex(count));
    check(bp.passCount == 1 && bp.flags == (0x10 | 0x100) && hostOwnedIntact(bp) && bp.command == nullptr &&
              bp.next == nullptr && bp.backLink == &s.host.breakpointHead,
          "pass count at byte 40 counted down to 1; the host's own bytes, flags and links untouched",
          "pass count " + std::to_string(bp.passCount) + ", flags " + hex(bp.flags, 8));

    // The register view getter, called cdecl on the driver's packed items.
    RegisterItem &dptr = s.host.registerView.items[11];
    // The hooks are called through callFunction(), which keeps no counters, so stackDiscipline()
    // does not see them and the stack change has to be checked here.
    int32_t change = 0;
    DriverExports::callFunction(reinterpret_cast<const void *>(s.host.registerView.getter), {arg(&dptr), 0x80000000u}, change);
    int32_t change2 = 0;
    DriverExports::callFunction(reinterpret_cast<const void *>(s.host.registerView.getter), {arg(&dptr), 0}, change2);
    const std::string text = dptr.valueText;
    // The text has six characters, such as 0x0004, and substr(4) takes the last two, the low byte.
    // The high byte is left open.
    check(change == 0 && change2 == 0 && text.size() == 6 && text.substr(4) == "04",
          "register view getter (cdecl) shows DPTR with the 4th call's argument: " + text);

    s.driver.call(Export::BpInfo, {BpRelease, arg(&at)});
    s.driver.call(Export::BreakFunc, {2, 0, arg(&at), arg(&bp)});
    // bp is a local of this function, and the next run has to get past _count_calls to reach
    // program_done, so the host's list goes back to empty.
    s.host.breakpointHead = nullptr;
    check(s.driver.call(Export::BpInfo, {1, arg(&at)}) == 0, "removing the breakpoint clears its mark");
}

// Lets the program run on from the breakpoint to its final loop, stops it from another thread,
// then tries a stop with nothing running. It does not set the PC before the run, so the calls
// already counted stay part of the totals checked at the end.
void stopFromSecondThread(Session &s, const t51::program::MapSymbols &map) {
    const auto done = map.code.find("_program_done"), callCount = map.all.find("_call_count");
    if (!check(done != map.code.end(), "map gives _program_done")) return;
    Run run(s, Go);
    // While the run waits, the memory-attribute export refuses: that is when a stop is due.
    uint32_t word = hostAddress(ClassCode, 0);
    // The wait also ends when the run does, so a run that stops early fails the check below at
    // once and does not use up the 30 seconds.
    const bool running = waitUntil([&] { return run.finished || s.driver.call(Export::MemAtt, {1, 0, arg(&word)}) == Refused; },
                                   std::chrono::seconds(30));
    check(running && !run.finished, "the run is in progress (AG_MemAtt refuses with 1)");
    std::atomic<uint32_t> stopResult{0xFFFFFFFFu};
    // join() does not pump the host window, so the stop call has to return without waiting for a
    // message to be handled on this thread. The preset 0xFFFFFFFF differs from the expected 0 and
    // would show if no answer were stored.
    std::thread stopper([&] { stopResult = s.driver.call(Export::GoStep, {GoStop, 0, 0}); });
    stopper.join();
    check(stopResult == 0, "AG_GoStep stop from a second thread answers 0 while the run waits", std::to_string(stopResult));
    if (!check(run.wait(s, kRunBound), "the waiting run ends after the stop",
               "still running 60 s after the stop: the guest process is slow or the stop byte was lost")) {
        s.driver.call(Export::GoStep, {GoStop, 0, 0});
        run.wait(s, kRunBound);
        return;
    }
    // The PC must equal the label itself, not just lie near it, so the loop in the example has to
    // be a jump to its own address.
    check(s.host.pc == hostAddress(ClassCode, done->second), "stopped in program_done's loop: PC " + hex(s.host.pc, 8),
          "want " + hex(hostAddress(ClassCode, done->second), 8));
    // A stop with nothing running answers 1 and stays pending: the next step makes none.
    uint32_t pc = hostAddress(ClassCode, 0);
    // Gives the steps below a known start. The PC variable has to read 0xFF000000 after the first
    // step, which the pending stop uses up, and something else after the second.
    s.driver.call(Export::RegAcc, {2, kRegPc, arg(&pc)});
    check(s.driver.call(Export::GoStep, {GoStop, 0, 0}) == 1, "a stop with nothing running answers 1");
    s.driver.call(Export::GoStep, {GoStep, 1, 0});
    check(s.host.pc == hostAddress(ClassCode, 0), "the pending stop swallows the next step: PC stays at 0", hex(s.host.pc, 8));
    s.driver.call(Export::GoStep, {GoStep, 1, 0});
    check(s.host.pc != hostAddress(ClassCode, 0), "the step after that moves the PC", hex(s.host.pc, 8));
    // The breakpoint run left call_count at 3, and seven more calls make 10. The sum of 1 to 10 is
    // 55, which fits the low byte, so the byte after it must be 0. Reading three bytes relies on
    // call_sum lying right behind call_count.
    if (callCount != map.all.end()) {
        uint8_t bytes[3] = {};
        AccessAddress a{hostAddress(ClassDirect, callCount->second), 0};
        s.driver.call(Export::MemAcc, {kReadMemory, arg(bytes), arg(&a), 3});
        check(bytes[0] == 10 && bytes[1] == 55 && bytes[2] == 0, "call_count 10 and call_sum 55 after the whole run",
              hex(bytes[0]) + " " + hex(bytes[1]) + " " + hex(bytes[2]));
    }
}

// Writes a pattern to each memory class, reads it back and looks for stray writes around the
// buffer and the address record.
void memoryClasses(Session &s) {
    struct Case {
        const char *name;
        uint32_t cls, offset, length;
    };
    // On the 8051, direct addresses from 0x80 up reach the special function registers, while
    // indirect ones reach RAM at the same numbers. The case at 0x90 therefore needs the indirect
    // class, and B at 0xF0 the direct one.
    const Case cases[] = {
        {"external data", ClassExternal, 0x0400, 40}, {"direct RAM", ClassDirect, 0x40, 8},
        {"SFR B", ClassDirect, 0xF0, 1},             {"indirect RAM", ClassIndirect, 0x90, 16},
    };
    for (const auto &c : cases) {
        // Guard words around the address record catch a driver that writes past 8 bytes.
        struct {
            uint32_t before;
            AccessAddress a;
            uint32_t after;
        } guarded{0xA5A5A5A5, {hostAddress(c.cls, c.offset), 0xDEAD}, 0x5A5A5A5A};
        // The input buffer has four spare bytes holding 0xEE; the first and last of them are
        // checked, so a transfer that runs past its length is caught.
        std::vector<uint8_t> out(c.length), in(c.length + 4, 0xEE);
        // A step of 31 keeps the bytes of a case distinct, and offset and class shift the start.
        // For direct RAM at 0x40 the sum 0x40 + 0xF0 is cut to 0x30, followed by 0x4F and 0x6E.
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(c.offset + 31 * i + c.cls);
        const uint32_t w = s.driver.call(Export::MemAcc, {kWriteMemory, arg(out.data()), arg(&guarded.a), c.length});
        // The record is filled afresh because the write may have changed it; the check on
        // errorAddress below therefore speaks for the read.
        guarded.a = {hostAddress(c.cls, c.offset), 0xDEAD};
        const uint32_t r = s.driver.call(Export::MemAcc, {kReadMemory, arg(in.data()), arg(&guarded.a), c.length});
        const bool tail = in[c.length] == 0xEE && in[c.length + 3] == 0xEE;
        // Cut to the transfer length after the spare bytes were checked, since comparing vectors
        // of different sizes would fail.
        in.resize(c.length);
        check(w == Done && r == Done && in == out && tail && guarded.a.errorAddress == 0 && guarded.before == 0xA5A5A5A5 &&
                  guarded.after == 0x5A5A5A5A,
              std::string("AG_MemAcc write and read back, ") + c.name + ", nothing written beside the records");
    }
}

// Follows one peripheral dialog from the menu table through opening, activation and closing. The
// table's address is whatever the driver stored in menuVariable, and 0 there fails the first
// check.
void peripheralWindow(Session &s) {
    auto *menu = reinterpret_cast<MenuEntry *>(s.host.menuVariable);
    const char *names[] = {"ADC", "All Ports", "All Timers", "All UARTs", "IAP/ISP/EEPROM", "SPI", "CCP/PCA/PWM"};
    bool table = menu != nullptr;
    // The loop ends at the first entry that does not fit, and the marker at index 7, byte 168, is
    // read only if all seven did, so a short table is not followed past its first mismatch.
    for (size_t i = 0; table && i < 7; ++i)
        table = menu[i].marker == 1 && menu[i].name && std::strcmp(menu[i].name, names[i]) == 0 && menu[i].descriptor &&
                s.driver.insideImage(reinterpret_cast<const void *>(menu[i].open));
    table = table && menu[7].marker == -1;
    if (!check(table, "peripheral menu: seven 24-byte entries, names at byte 4, descriptors at 20, end marker -1")) return;

    MenuEntry &ports = menu[1];
    WindowDescriptor &d = *ports.descriptor;
    check(d.rect[0] == -1 && d.window == nullptr, "the Ports descriptor starts never placed (left -1 at byte 12)");
    int32_t change = 0;
    DriverExports::callFunction(reinterpret_cast<const void *>(ports.open), {arg(&ports)}, change);
    s.host.pump();
    // The handle is read from the descriptor, not from the open function's result, which tests its
    // offset too. It may be null, so the steps that need a window are guarded by it.
    HWND w = d.window;
    char title[64] = "";
    if (w) GetWindowTextA(w, title, sizeof title);
    check(change == 0 && w && IsWindow(w) && std::strcmp(title, "Ports") == 0,
          "open function (cdecl) makes the \"Ports\" dialog in this 32-bit process; its handle is at byte 4", std::string("\"") + title + "\"");
    char p0[32] = "";
    // The expected text comes from the board through a separate read of address 0x80, so the check
    // holds for whatever level the port has.
    const uint32_t sfrP0 = s.readByte(ClassDirect, 0x80);
    if (w) GetDlgItemTextA(w, 1005, p0, sizeof p0);
    check(p0 == hex(sfrP0), "the Ports dialog's P0 box shows the board's P0 " + hex(sfrP0), std::string("\"") + p0 + "\"");
    if (w) {
        // Clicking into the window puts its handle in the host's active-window slot.
        SetActiveWindow(w);
        s.host.pump();
        check(s.host.activeWindow == w, "activating it writes its handle into the host's active-window variable");
    }
    // Unlike the open function, which takes the menu entry, the close hook takes the descriptor. A
    // left edge other than -1 afterwards shows that the window's place was stored.
    DriverExports::callFunction(reinterpret_cast<const void *>(d.closeHook), {arg(&d)}, change);
    s.host.pump();
    check(change == 0 && d.window == nullptr && !IsWindow(w) && d.rect[0] != -1,
          "close hook (cdecl at byte 32) closes it and keeps its place in the descriptor");
}

// Checks the serial notice and then shuts the driver down. After the exit call memory access is
// refused, so whatever needs the board has to run before this.
void serialAndExit(Session &s) {
    s.driver.call(Export::Serial, {1, 0x11, 0x22, 0x33});
    bool seen = false;
    for (const auto &n : s.host.notices())
        seen |= n.word == 3 && n.sent && n.serial[0] == 0x11 && n.serial[1] == 0x22 && n.serial[4] == 0x33;
    check(seen, "AG_Serial code 1 sends wParam 3 with words 0, 1 and 4 of a 24-byte block");

    std::vector<uint8_t> before = s.host.targetRecord;
    s.driver.call(Export::Init, {InitExit, 0});
    s.host.pump();
    const std::string back(reinterpret_cast<const char *>(s.host.targetRecord.data() + kOptionOffset));
    check(back == s.options, "exit writes the option text back at byte 1300 of the target record", "\"" + back + "\"");
    bool rest = true;
    // Skips the option text and its terminator, 1300 to 1316 for a 16-character text, and compares
    // the bytes on both sides with the copy taken before exit.
    for (size_t i = 0; i < before.size(); ++i)
        if (i < kOptionOffset || i > kOptionOffset + s.options.size()) rest &= s.host.targetRecord[i] == before[i];
    check(rest, "exit leaves the rest of the host's target record alone");
    // The notice is posted, so it is counted after pump() has dispatched it. Expecting exactly 1
    // also means that no such notice was posted earlier in the session.
    check(s.host.noticeCount(NoticeLinkLost, false) == 1, "exit posts one link notice (wParam 5)",
          std::to_string(s.host.noticeCount(NoticeLinkLost, false)) + " posted");
    s.driver.call(Export::Init, {InitHostWindow, arg(s.host.window())});
    s.host.pump();
    check(s.host.noticeCount(NoticeLinkLost, false) == 2, "an AG_Init call after exit posts another link notice");
    uint32_t result = 0;
    s.readByte(ClassDirect, 0x81, &result);
    check(result == Refused, "after exit AG_MemAcc refuses with 1", std::to_string(result));
}

// Has to come last, as it sums up the calls made by the other checks. An export that was not
// called fails too, since zero faults in zero calls would prove nothing.
void stackDiscipline(Session &s) {
    for (size_t i = 0; i < kExportCount; ++i) {
        const Export e = static_cast<Export>(i);
        check(s.driver.calls(e) > 0 && s.driver.stackFaults(e) == 0,
              std::string(kExportNames[i]) + " is cdecl: " + std::to_string(s.driver.calls(e)) + " calls left the arguments to the caller",
              std::to_string(s.driver.stackFaults(e)) + " calls moved the stack, last by " + std::to_string(s.driver.lastStackChange(e)) + " bytes");
    }
}

} // namespace

// Exits with 2 for wrong usage, 1 for a failed check and 0 otherwise. The order of the steps
// matters: the runs need the downloaded program, and the exit check ends the use of the link.
int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: host32 DLL COMPORT HEXFILE\n");
        return 2;
    }
    t51::program::HexImage image;
    t51::program::HexError error;
    if (!check(t51::program::readIntelHexFile(argv[3], image, error), std::string("example ") + argv[3] + " read", error.message))
        return 1;
    const t51::program::MapSymbols map = t51::program::readMapFile(t51::program::mapFileFor(argv[3]));

    Session s;
    if (!s.driver.load(argv[1])) return 1;
    checkExportTable(s);
    connect(s, std::atoi(argv[2]));
    if (failureCount()) return 1; // without a link the rest would only repeat it
    download(s, image);
    breakpointRun(s, map);
    stopFromSecondThread(s, map);
    memoryClasses(s);
    uint32_t attr = hostAddress(ClassCode, 0);
    // The answer is not looked at; this call gives AG_AllReg the count that stackDiscipline() asks
    // of each export.
    s.driver.call(Export::AllReg, {0, 0});
    // The same request was refused with 1 while a run was in progress; with the program halted it
    // must answer 3.
    check(s.driver.call(Export::MemAtt, {1, 0, arg(&attr)}) == NotHandled && attr == hostAddress(ClassCode, 0),
          "AG_MemAtt code 1 answers 3 and leaves the word alone");
    peripheralWindow(s);
    serialAndExit(s);
    stackDiscipline(s);
    return failureCount() ? 1 : 0;
}
