#include "platform/devices/GstStateChange.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvo {

namespace {

struct Answer {
    std::mutex mutex; // guards the two fields
    std::condition_variable arrived;
    bool finished = false;
    GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
};

} // namespace

GstStateChange::Outcome GstStateChange::change(GstElement* element, GstState state, double limit) {
    auto answer = std::make_shared<Answer>();
    gst_object_ref(element);
    // The helper holds its own reference, so an element given up on stays valid until its change ends.
    std::thread([element, state, answer] {
        const GstStateChangeReturn result = gst_element_set_state(element, state);
        {
            std::lock_guard lock(answer->mutex);
            answer->finished = true;
            answer->result = result;
        }
        answer->arrived.notify_all();
        gst_object_unref(element);
    }).detach();

    std::unique_lock lock(answer->mutex);
    if (!answer->arrived.wait_for(lock, std::chrono::duration<double>(limit), [&] { return answer->finished; })) {
        return Outcome::timedOut;
    }
    return answer->result == GST_STATE_CHANGE_FAILURE ? Outcome::failed : Outcome::done;
}

void GstStateChange::letGo(GstElement* element, std::shared_ptr<std::atomic<int>> waiting) {
    if (element == nullptr) {
        return;
    }
    if (waiting) {
        ++*waiting;
    }
    std::thread([element, waiting = std::move(waiting)] {
        // Waits behind a change still under way, which holds the element's state lock.
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        if (waiting) {
            --*waiting;
        }
    }).detach();
}

} // namespace zelvo
