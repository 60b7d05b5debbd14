// How long reading and indexing a .cdb takes, and how long the questions a debugger asks
// at every stop take. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/debug_info/debug_info.h"

namespace {

using namespace t51::program::debug;
using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 50.0;
constexpr int kRuns = 15;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A program of 250 modules' worth: functions of 40 lines each, with locals, parameters
// and assembler lines between the C lines, as SDCC writes them.
std::string generated(size_t lineRecords) {
    std::ostringstream out;
    const size_t perFunction = 40;
    const size_t functions = lineRecords / perFunction;
    uint32_t address = 0x100;
    std::ostringstream linker;
    for (size_t f = 0; f < functions; ++f) {
        const std::string module = "m" + std::to_string(f / 8);
        const std::string name = "f" + std::to_string(f);
        if (f % 8 == 0) out << "M:" << module << "\n";
        out << "F:G$" << name << "$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n";
        out << "S:L" << module << "." << name << "$a$1_0$" << 2 * f << "({2}SI:S),E,0,0\n";
        out << "S:L" << module << "." << name << "$i$1_0$" << 2 * f + 1 << "({1}SC:U),R,0,0,[r7]\n";
        out << "S:G$g" << f << "$0_0$0({4}SL:S),E,0,0\n";
        linker << "L:G$g" << f << "$0_0$0:" << std::hex << (0x30 + f % 0x40) << std::dec << "\n";
        linker << "L:L" << module << "." << name << "$a$1_0$" << 2 * f << ":" << std::hex << 0x20 << std::dec << "\n";
        linker << "L:G$" << name << "$0$0:" << std::hex << address << std::dec << "\n";
        for (size_t l = 0; l < perFunction; ++l) {
            linker << "L:A$" << module << "$" << (f * 200 + l) << ":" << std::hex << address << std::dec << "\n";
            linker << "L:C$" << module << ".c$" << (f % 8) * 50 + l + 1 << "$1_0$" << 2 * f + 1 << ":" << std::hex
                   << address << std::dec << "\n";
            address += 5;
        }
        linker << "L:XG$" << name << "$0$0:" << std::hex << address - 1 << std::dec << "\n";
    }
    return out.str() + linker.str();
}

struct Figures {
    double loadMs;       // median read + index
    double perQueryUs;   // placeAt over every code address
    double breakQueryUs; // addressesOf for every recorded line
};

Figures measure(const std::string &text, size_t &lineRecords) {
    std::vector<double> loads;
    DebugInfo info;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        info = readCdb(text);
        loads.push_back(milliseconds(Clock::now() - start));
    }
    std::sort(loads.begin(), loads.end());
    lineRecords = info.lines.size();

    uint32_t last = 0;
    for (const Function &f : info.functions)
        if (f.end) last = std::max(last, *f.end);
    size_t found = 0;
    auto start = Clock::now();
    for (uint32_t a = 0; a <= last; ++a) found += info.placeAt(a).has_value();
    const double placeUs = milliseconds(Clock::now() - start) * 1000.0 / (last + 1);

    const size_t samples = std::min<size_t>(info.lines.size(), 500);
    start = Clock::now();
    for (size_t i = 0; i < samples; ++i) {
        const LineRecord &r = info.lines[i * info.lines.size() / samples];
        found += info.addressesOf(r.file, r.line).has_value();
    }
    const double breakUs = milliseconds(Clock::now() - start) * 1000.0 / std::max<size_t>(samples, 1);
    if (found == 0) std::printf("(no lines found)\n");
    return {loads[loads.size() / 2], placeUs, breakUs};
}

void report(const std::string &what, const std::string &text) {
    size_t lines = 0;
    const Figures f = measure(text, lines);
    std::printf("%s: %zu bytes, %zu line records\n", what.c_str(), text.size(), lines);
    std::printf("  read and index: median %.3f ms of %d runs; goal %.0f ms, ratio %.4f\n", f.loadMs, kRuns, kGoalMs,
                f.loadMs / kGoalMs);
    std::printf("  address to line: %.3f us per address; file:line to addresses: %.1f us per line\n", f.perQueryUs,
                f.breakQueryUs);
}

} // namespace

int main() {
    // The largest example's .cdb.
    std::string largest;
    uintmax_t size = 0;
    for (const auto &entry : std::filesystem::directory_iterator(T51_EXAMPLES_DIR))
        if (entry.path().extension() == ".cdb" && entry.file_size() > size)
            size = entry.file_size(), largest = entry.path().string();
    if (largest.empty()) {
        std::printf("no .cdb in %s: build the examples first\n", T51_EXAMPLES_DIR);
        return 1;
    }
    std::ifstream in(largest);
    std::ostringstream text;
    text << in.rdbuf();
    report("largest example (" + std::filesystem::path(largest).filename().string() + ")", text.str());
    report("generated", generated(10000));
    return 0;
}
