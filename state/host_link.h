// How the driver talks back to the host: service requests, window messages, progress.
#pragma once

#include <cstddef>
#include <cstdint>

namespace t51 {

struct DriverState;

// 1 while the driver is active; otherwise releases the cache, closes the port, posts the
// link-loss notice (wParam 5) and returns 0.
int checkLink(DriverState &s);

// printf-style text to the host window (wParam 6 in flash mode, else 12); cut to 1023
// characters when longer.
void outputText(DriverState &s, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

uintptr_t hostServiceRequest(DriverState &s, uint32_t request, uintptr_t argument);

void progressStart(DriverState &s, const char *text);
void progressSet(DriverState &s, int percent);
void progressEnd(DriverState &s);

inline constexpr size_t kOutputTextSize = 1024;

} // namespace t51
