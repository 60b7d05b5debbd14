#include "dbg51/console.h"

#include <cstdio>

namespace t51::dbg51 {
namespace {
constexpr int kBarWidth = 30;
}

std::string printable(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A control character typed or read from a script (an escape sequence, a carriage
        // return, a bell) would act on the terminal instead of being seen.
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void Console::drawBar(bool finalLine) {
    const int filled = barPercent_ * kBarWidth / 100;
    std::printf("%s%-14s [%s%s] %3d%%%s", tty_ ? "\r" : "", barText_.c_str(),
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kBarWidth - filled), '.').c_str(), barPercent_, finalLine ? "\n" : "");
    std::fflush(stdout);
}

// A terminal has seen the bar drawn in place and only needs the line ended; elsewhere the
// bar is written once, as it stands when the pass ends or other output comes.
void Console::endBar() {
    if (!barOpen_) return;
    if (tty_) std::fputc('\n', stdout);
    else drawBar(true);
    barOpen_ = false;
}

void Console::result(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    endBar();
    std::fputs(printable(line).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::note(const std::string &line) {
    if (quiet_) return;
    result(line);
}

void Console::error(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    endBar();
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", printable(line).c_str());
    std::fflush(stderr);
}

void Console::progress(const T51ProgressRecord &record) {
    if (quiet_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const int percent = record.percent < 0 ? 0 : record.percent > 100 ? 100 : record.percent;
    switch (record.job) {
    case T51_PROGRESS_START: // show the label
        endBar();
        barText_ = printable(record.text ? record.text : "");
        barPercent_ = 0;
        barOpen_ = true;
        break;
    case T51_PROGRESS_POSITION: barPercent_ = percent; break;
    case T51_PROGRESS_END: endBar(); return;
    default: return;
    }
    if (tty_) drawBar(false);
}

} // namespace t51::dbg51
