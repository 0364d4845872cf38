#pragma once

#include "platform/input/HotKeys.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace zelvo {

// Hot keys grabbed on the X root window: Control + the key, with every combination of Caps Lock and Num Lock
// (Mod2) so that the locks do not matter. grab and release run on the GUI thread; a private thread reads the
// presses from the object's own X connection.
class X11HotKeys : public HotKeys {
public:
    // The display of $DISPLAY unless named.
    explicit X11HotKeys(const char* displayName = nullptr);
    ~X11HotKeys() override;

    // The X keycode of the key at the US-layout position of the character; 0 when there is none.
    static uint8_t keycodeFor(char key);

protected:
    int grab(uint32_t id, char key) override;
    void release(uint32_t id) override;
    std::vector<int> grabAll(const std::vector<Grab>& grabs) override;
    void releaseAll(const std::vector<uint32_t>& ids) override;

private:
    void run();
    void wake();
    void ungrab(uint8_t keycode);

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex mutex_; // guards idsByKeycode_, read by the reader thread
    std::map<uint8_t, uint32_t> idsByKeycode_;
};

} // namespace zelvo
