#include "sim/runner/byte_sink.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace sim {

void ByteSink::flush()
{
    size_t done = 0;
    while (done < buffer_.size() && !failed_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Give a slow reader a moment; a reader that never comes loses the bytes.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                break;
        } else {
            failed_ = true;
        }
    }
    dropped_ += buffer_.size() - done;
    buffer_.clear();
}

} // namespace sim
