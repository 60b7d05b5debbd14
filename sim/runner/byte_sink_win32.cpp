#include "sim/runner/byte_sink.h"

#include <io.h>

namespace sim {

// Windows descriptors block: a write takes everything or fails.
void ByteSink::flush()
{
    size_t done = 0;
    while (done < buffer_.size() && !failed_) {
        const int n = ::_write(fd_, buffer_.data() + done, static_cast<unsigned>(buffer_.size() - done));
        if (n > 0)
            done += static_cast<size_t>(n);
        else
            failed_ = true;
    }
    dropped_ += buffer_.size() - done;
    buffer_.clear();
}

} // namespace sim
