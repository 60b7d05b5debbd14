#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/regular_file.h"

namespace t51::host {

FileKind readRegularFile(const std::string &path, std::string &text) {
    text.clear();
    // A device is not even opened (opening a serial port can reset the board behind it).
    if (const FileKind named = fileKind(path); named != FileKind::Regular) return named;
    // What was looked at may be swapped before the open: without O_NONBLOCK, opening a
    // FIFO waits for a writer that may never come. The opened file decides.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FileKind::Missing;
    struct stat st {};
    FileKind kind = FileKind::Missing;
    if (::fstat(fd, &st) == 0) {
        if (S_ISREG(st.st_mode)) kind = FileKind::Regular;
        else if (S_ISDIR(st.st_mode)) kind = FileKind::Directory;
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) kind = FileKind::Device;
        else kind = FileKind::Other;
    }
    if (kind == FileKind::Regular) {
        char buffer[16384];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                kind = FileKind::Missing;
                text.clear();
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return kind;
}

} // namespace t51::host
