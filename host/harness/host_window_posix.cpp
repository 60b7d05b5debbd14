#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "harness/host_window.h"
#include "tether51/host.h"

namespace t51::host {
namespace {

// The record comes first, so the pointer the driver holds is the pointer to this object.
class CallbackWindow : public HostWindow {
public:
    explicit CallbackWindow(MessageSink &sink) : sink_(sink) {
        record_.self = this;
        record_.record.send = &CallbackWindow::send;
        record_.record.post = &CallbackWindow::post;
    }

    uintptr_t handle() override { return reinterpret_cast<uintptr_t>(&record_.record); }

    void pump(int milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty() && !woken_ && milliseconds > 0)
            ready_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return !queue_.empty() || woken_; });
        woken_ = false;
        while (!queue_.empty()) {
            const Posted message = queue_.front();
            queue_.pop_front();
            lock.unlock();
            sink_.onDriverMessage(message.wParam, message.lParam);
            lock.lock();
        }
    }

    void wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        ready_.notify_one();
    }

private:
    struct Posted {
        uintptr_t wParam;
        intptr_t lParam;
    };
    struct Record {
        HostWindowRecord record;
        CallbackWindow *self;
    };

    static CallbackWindow &of(HostWindowRecord *record) { return *reinterpret_cast<Record *>(record)->self; }

    // A sent message is handled at once, on the driver's calling thread.
    static intptr_t send(HostWindowRecord *record, unsigned message, uintptr_t wParam, intptr_t lParam) {
        if (message != kMessageNumber) return 0;
        of(record).sink_.onDriverMessage(wParam, lParam);
        return 0;
    }

    static void post(HostWindowRecord *record, unsigned message, uintptr_t wParam, intptr_t lParam) {
        if (message != kMessageNumber) return;
        CallbackWindow &window = of(record);
        {
            std::lock_guard<std::mutex> lock(window.mutex_);
            window.queue_.push_back({wParam, lParam});
        }
        window.ready_.notify_one();
    }

    MessageSink &sink_;
    Record record_{};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Posted> queue_;
    bool woken_ = false;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::create(MessageSink &sink) { return std::make_unique<CallbackWindow>(sink); }

} // namespace t51::host
