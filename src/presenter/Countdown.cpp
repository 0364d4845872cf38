#include "presenter/Countdown.h"

#include "platform/core/MainQueue.h"

namespace zelvo {

void Countdown::run(const Screen& screen, std::function<void()> done) {
    (void)screen;
    MainQueue::after(static_cast<double>(ticks), std::move(done));
}

} // namespace zelvo
