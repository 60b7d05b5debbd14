// The board's end of a pseudo-terminal. The driver opens the slave side as its serial port.
#pragma once

#include <string>

namespace sim {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Opens a master in raw mode and keeps one slave descriptor of our own, so that the pty
    // does not hang up (EIO on the master) between two driver sessions. With a non-empty
    // link, a symlink of that name points at the slave; a file already there is replaced only
    // when it is a link to a pseudo-terminal (an earlier run's). Returns false with error set.
    bool open(const std::string &link, std::string &error);
    void close();

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

    // A driver marks its port exclusive (TIOCEXCL). Because our own slave descriptor keeps
    // the tty open, that mark would outlive the driver's session and refuse the next one.
    // When no driver holds the port any more (its advisory lock is free), clear the mark.
    void releaseStaleExclusiveMark();

    // A symlink whose target is a pseudo-terminal's slave (/dev/pts/N).
    static bool isPseudoTerminalLink(const std::string &path);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string link_;
};

} // namespace sim
