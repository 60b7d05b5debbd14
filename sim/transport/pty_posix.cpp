#include "sim/transport/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

Pty::~Pty() { close(); }

bool Pty::open(const std::string &link, std::string &error) {
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        close();
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
        close();
        return false;
    }
    // Raw 8-bit line: no echo, no line editing, no CR/LF translation.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        bool made = ::symlink(slavePath_.c_str(), link.c_str()) == 0;
        if (!made && errno == EEXIST) {
            // Only a link of an earlier run (one to a pseudo-terminal) may be replaced; any
            // other file there is someone's and stays.
            if (!isPseudoTerminalLink(link)) {
                error = link + " exists and is not a link to a pseudo-terminal: not replacing it";
                close();
                return false;
            }
            ::unlink(link.c_str());
            made = ::symlink(slavePath_.c_str(), link.c_str()) == 0;
        }
        if (!made) {
            error = "cannot link " + link + " to " + slavePath_ + ": " + std::strerror(errno);
            close();
            return false;
        }
        link_ = link;
    }
    return true;
}

bool Pty::isPseudoTerminalLink(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)).rfind("/dev/pts/", 0) == 0;
}

void Pty::close() {
    if (!link_.empty()) {
        // Only remove the link if it still points at our slave.
        char target[256];
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == slavePath_) ::unlink(link_.c_str());
        link_.clear();
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void Pty::releaseStaleExclusiveMark() {
    if (slave_ < 0) return;
    int exclusive = 0;
    if (::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    // The driver holds flock() on its descriptor for the whole session; our descriptor is a
    // separate open file, so taking the lock succeeds only when nobody holds the port.
    if (::flock(slave_, LOCK_EX | LOCK_NB) != 0) return;
    ::ioctl(slave_, TIOCNXCL);
    ::flock(slave_, LOCK_UN);
}

} // namespace sim
