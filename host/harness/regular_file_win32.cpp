#include <windows.h>

#include "harness/regular_file.h"

namespace t51::host {

FileKind readRegularFile(const std::string &path, std::string &text) {
    text.clear();
    const FileKind named = fileKind(path);
    if (named != FileKind::Regular) return named;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileKind::Missing;
    // A pipe or a device opened under a file's name is not read.
    FileKind kind = GetFileType(file) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
    if (kind == FileKind::Regular) {
        char buffer[16384];
        DWORD n = 0;
        for (;;) {
            if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                kind = FileKind::Missing;
                text.clear();
                break;
            }
            if (n == 0) break;
            text.append(buffer, n);
        }
    }
    CloseHandle(file);
    return kind;
}

} // namespace t51::host
