// Where dbg51 writes. Results of commands go to standard output; notes (progress,
// driver messages, where the target stopped) too, unless quiet; errors to standard
// error. Safe to call from the run thread.
#pragma once

#include <mutex>
#include <string>

#include "tether51/host.h"

namespace t51::dbg51 {

// The text with every control character but newline and tab written as \xNN.
std::string printable(const std::string &text);

class Console {
public:
    Console(bool quiet, bool interactiveOutput) : quiet_(quiet), tty_(interactiveOutput) {}

    // A command's result: always shown.
    void result(const std::string &line);
    // A note: hidden with -q.
    void note(const std::string &line);
    // An error: always shown, on standard error, prefixed "error: ".
    void error(const std::string &line);
    // The driver's progress record: a bar redrawn in place on a terminal, one line per
    // pass otherwise.
    void progress(const T51ProgressRecord &record);
    bool quiet() const { return quiet_; }

private:
    void endBar();
    void drawBar(bool finalLine);

    std::mutex mutex_;
    bool quiet_;
    bool tty_;
    bool barOpen_ = false;
    std::string barText_;
    int barPercent_ = 0;
};

} // namespace t51::dbg51
