// Whether reading a .cdb grows in step with its size: the time per symbol for a program of
// 5,000 symbols against one of 80,000. A ratio near 1 is linear; a join that searches every
// symbol for every linker record shows a ratio near 16. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program/debug_info/debug_info.h"

namespace {

using namespace t51::program::debug;
using Clock = std::chrono::steady_clock;

// Modules of 20 functions, each with a parameter, a local and a global beside it, as SDCC
// writes them: the "S:" and "F:" records first, the linker records after.
std::string program(size_t symbols) {
    std::ostringstream records, linker;
    const size_t functions = symbols / 3;
    uint32_t code = 0x100;
    for (size_t f = 0; f < functions; ++f) {
        const std::string module = "m" + std::to_string(f / 20);
        const std::string name = "f" + std::to_string(f);
        if (f % 20 == 0) records << "M:" << module << "\n";
        records << "F:G$" << name << "$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n";
        records << "S:L" << module << "." << name << "$p$1_0$" << 2 * f << "({2}SI:S),E,0,0\n";
        records << "S:L" << module << "." << name << "$v$1_0$" << 2 * f + 1 << "({1}SC:U),E,0,0\n";
        records << "S:G$g" << f << "$0_0$0({4}SL:S),F,0,0\n";
        // names and line numbers in decimal, addresses in hexadecimal
        auto hex = [](size_t value) {
            std::ostringstream text;
            text << std::hex << value;
            return text.str();
        };
        linker << "L:G$" << name << "$0$0:" << hex(code) << "\n";
        linker << "L:C$" << module << ".c$" << (f % 20) * 10 + 1 << "$1_0$" << 2 * f + 1 << ":" << hex(code) << "\n";
        linker << "L:XG$" << name << "$0$0:" << hex(code + 0x1F) << "\n";
        linker << "L:L" << module << "." << name << "$p$1_0$" << 2 * f << ":" << hex(0x20 + f % 0x40) << "\n";
        linker << "L:L" << module << "." << name << "$v$1_0$" << 2 * f + 1 << ":" << hex(0x22 + f % 0x40) << "\n";
        linker << "L:G$g" << f << "$0_0$0:" << hex(4 * f) << "\n";
        code += 0x20;
    }
    return records.str() + linker.str();
}

// The median of a few runs of read and index, in milliseconds.
double readMs(const std::string &text, size_t &symbols, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const DebugInfo info = readCdb(text);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        symbols = info.symbols.size();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    struct Size {
        size_t symbols;
        int runs;
        double ms = 0, usPerSymbol = 0;
    };
    Size sizes[] = {{5000, 9}, {80000, 3}};
    for (Size &s : sizes) {
        size_t read = 0;
        const std::string text = program(s.symbols);
        s.ms = readMs(text, read, s.runs);
        s.usPerSymbol = s.ms * 1000.0 / static_cast<double>(read);
        std::printf("%zu symbols (%zu bytes): read and index, median %.2f ms of %d runs, %.3f us per symbol\n", read,
                    text.size(), s.ms, s.runs, s.usPerSymbol);
    }
    std::printf("time per symbol, 80,000 against 5,000: ratio %.2f (1 is linear, 16 quadratic)\n",
                sizes[1].usPerSymbol / sizes[0].usPerSymbol);
    return 0;
}
