#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace zelvo {

// System-wide hot keys: Control plus one key, grabbed on the X root window so that they work whichever program
// has the focus. Lives on the GUI thread: registerKey and unregisterKey are called there, and every action runs
// there, queued on the GUI thread after the key press has been read. A private thread reads the presses from
// the object's own X connection.
//
// Keys are named by the character that the US layout puts on them ('a'…'z', '0'…'9', '=', '-'); what is grabbed
// is the key at that position, whatever character the user's layout gives it.
class HotKeys {
public:
    static constexpr int statusOK = 0;
    static constexpr int statusNoDisplay = -1;  // no X display to grab keys on
    static constexpr int statusUnknownKey = -2; // not a letter, a digit, '=' or '-'
    // Any other positive status is the X error code of the refused grab.
    static constexpr int statusNotAvailable = 10; // BadAccess: another program holds the combination

    // The display of $DISPLAY unless named.
    explicit HotKeys(const char* displayName = nullptr);
    ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // The program's hot keys, made on first use.
    static HotKeys& shared();

    // Grabs Control + key for id, replacing any earlier registration of id (released first). Returns statusOK,
    // or the reason why the key is not ours; then nothing stays grabbed for id. Held key repeats do not run the
    // action again.
    int registerKey(uint32_t id, char key, std::function<void()> action);
    // Releases every grab of id so that another program can take the key. An unknown id is no error.
    void unregisterKey(uint32_t id);
    bool isRegistered(uint32_t id) const;

    // The X keycode of the key at the US-layout position of the character; 0 when there is none.
    static uint8_t keycodeFor(char key);

private:
    struct Actions {
        std::map<uint32_t, std::function<void()>> byId; // GUI thread only
    };

    void run();
    void wake();
    void ungrab(uint8_t keycode);

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::shared_ptr<Actions> actions_ = std::make_shared<Actions>();

    mutable std::mutex mutex_;              // guards idsByKeycode_, read by the reader thread
    std::map<uint8_t, uint32_t> idsByKeycode_;
};

} // namespace zelvo
