#include "sim/runner/uart_endpoint.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {
// The receiver asks once per bit time, far more often in host time than anything can
// arrive from outside: look at the descriptor on every 16th question only.
constexpr unsigned kQuestionsPerRead = 16;
} // namespace

void UartEndpoint::transmitted(uint8_t byte, bool)
{
    ++sent_;
    if (out_)
        out_->put(byte);
}

int UartEndpoint::nextToReceive()
{
    if (inputHead_ == inputTail_) {
        if (inputFd_ < 0 || inputEnded_)
            return -1;
        if (pollCountdown_) {
            --pollCountdown_;
            return -1;
        }
        pollCountdown_ = kQuestionsPerRead - 1;
        // Never block the simulation on a pipe or terminal that has nothing yet: the
        // program's timers and the run's limits must go on.
        pollfd ready{inputFd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            return -1;
        ssize_t n = ::read(inputFd_, input_.data(), input_.size());
        if (n == 0) {
            // A file or pipe has ended; a pseudo-terminal without a reader says EIO.
            inputEnded_ = true;
            return -1;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != EIO)
                inputEnded_ = true;
            return -1;
        }
        inputHead_ = 0;
        inputTail_ = static_cast<size_t>(n);
    }
    ++received_;
    return input_[inputHead_++];
}

} // namespace sim
