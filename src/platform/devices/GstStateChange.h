#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace zelvo {

// State changes of capture elements with a time limit. A device that does not answer keeps GStreamer's
// state change waiting, possibly for good; the caller's thread must not wait with it. Any thread.
namespace GstStateChange {

enum class Outcome { done, failed, timedOut };

// How long a device may take to open, start or stop.
inline constexpr double answerLimit = 5.0;

// Asks the element for the state on a helper thread and waits at most `limit` seconds for the answer. An
// asynchronous change counts as done once it has begun. After a time-out the element belongs to the
// helper: the caller hands its own reference to letGo() and touches the element no more.
Outcome change(GstElement* element, GstState state, double limit = answerLimit);

// Takes over the reference: once any change still under way has ended, the element is brought to NULL
// and released, on a helper thread. `waiting`, when given, counts the elements let go that have not ended.
void letGo(GstElement* element, std::shared_ptr<std::atomic<int>> waiting = nullptr);

} // namespace GstStateChange

} // namespace zelvo
