#pragma once

#include <functional>

namespace zelvo {

// Posting to the GUI thread (the thread of the QCoreApplication). Callable from any thread.
namespace MainQueue {
void async(std::function<void()> work);
void after(double seconds, std::function<void()> work);
bool isMainThread();
} // namespace MainQueue

} // namespace zelvo
