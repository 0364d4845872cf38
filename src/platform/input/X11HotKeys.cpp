#include "platform/input/X11HotKeys.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo {

namespace {

// Every combination of Caps Lock and Num Lock (Mod2), so that the keys work whatever those locks say.
constexpr std::array<uint16_t, 4> lockVariants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct KeyRow {
    std::string_view characters;
    uint8_t firstKeycode;
};

// The rows of the main block by position; X servers number keys as the kernel does, plus 8.
constexpr std::array<KeyRow, 4> keyRows = {{
    {"1234567890-=", 10},
    {"qwertyuiop", 24},
    {"asdfghjkl", 38},
    {"zxcvbnm", 52},
}};

} // namespace

X11HotKeys::X11HotKeys(const char* displayName) {
    connection_ = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (screen == nullptr || wakeFd_ < 0) {
        return;
    }
    root_ = screen->root;
    thread_ = std::thread([this] { run(); });
}

X11HotKeys::~X11HotKeys() {
    stopping_ = true;
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    // Disconnecting releases every grab.
    xcb_disconnect(connection_);
}

uint8_t X11HotKeys::keycodeFor(char key) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
    for (const KeyRow& row : keyRows) {
        const auto position = row.characters.find(lower);
        if (lower != '\0' && position != std::string_view::npos) {
            return static_cast<uint8_t>(row.firstKeycode + position);
        }
    }
    return 0;
}

int X11HotKeys::grab(uint32_t id, char key) { return grabAll({{id, key}}).front(); }

// Every combination of every key is asked for before any answer is read: one wait on the server for them all.
std::vector<int> X11HotKeys::grabAll(const std::vector<Grab>& grabs) {
    std::vector<int> statuses(grabs.size(), statusOK);
    std::vector<std::array<xcb_void_cookie_t, lockVariants.size()>> cookies(grabs.size());
    for (std::size_t g = 0; g < grabs.size(); ++g) {
        const uint8_t keycode = keycodeFor(grabs[g].key);
        if (keycode == 0) {
            statuses[g] = statusUnknownKey;
        } else if (!thread_.joinable()) {
            statuses[g] = statusNoDisplay;
        }
        if (statuses[g] != statusOK) {
            continue;
        }
        for (size_t i = 0; i < lockVariants.size(); ++i) {
            cookies[g][i] = xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL | lockVariants[i],
                                                 keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    bool asked = false;
    for (std::size_t g = 0; g < grabs.size(); ++g) {
        if (statuses[g] != statusOK) {
            continue;
        }
        asked = true;
        for (const auto cookie : cookies[g]) {
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                if (statuses[g] == statusOK) {
                    statuses[g] = error->error_code;
                }
                std::free(error);
            }
        }
        const uint8_t keycode = keycodeFor(grabs[g].key);
        if (statuses[g] != statusOK) {
            // Part of the combinations may have been granted; a key is ours whole or not at all.
            ungrab(keycode);
        } else {
            const std::lock_guard lock(mutex_);
            idsByKeycode_[keycode] = grabs[g].id;
        }
    }
    if (asked) {
        // Waiting for the replies may have read key events from the connection; the reader must look at them.
        wake();
    }
    return statuses;
}

void X11HotKeys::release(uint32_t id) { releaseAll({id}); }

void X11HotKeys::releaseAll(const std::vector<uint32_t>& ids) {
    bool released = false;
    for (const uint32_t id : ids) {
        uint8_t keycode = 0;
        {
            const std::lock_guard lock(mutex_);
            for (auto it = idsByKeycode_.begin(); it != idsByKeycode_.end(); ++it) {
                if (it->second == id) {
                    keycode = it->first;
                    idsByKeycode_.erase(it);
                    break;
                }
            }
        }
        if (keycode != 0) {
            ungrab(keycode);
            released = true;
        }
    }
    if (released) {
        // The grabs are gone once the server has answered a later request, before another program asks for them.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        wake();
    }
}

void X11HotKeys::ungrab(uint8_t keycode) {
    for (const uint16_t variant : lockVariants) {
        xcb_ungrab_key(connection_, keycode, root_, XCB_MOD_MASK_CONTROL | variant);
    }
    xcb_flush(connection_);
}

void X11HotKeys::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void X11HotKeys::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A held key repeats as a release and a press with one timestamp; such a press is not a new one.
    std::map<uint8_t, uint32_t> lastRelease;
    while (!stopping_) {
        while (auto* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
                lastRelease[release->detail] = release->time;
            } else if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
                const auto previous = lastRelease.find(press->detail);
                const bool repeat = previous != lastRelease.end() && previous->second == press->time;
                std::optional<uint32_t> id;
                {
                    const std::lock_guard lock(mutex_);
                    if (const auto found = idsByKeycode_.find(press->detail); found != idsByKeycode_.end()) {
                        id = found->second;
                    }
                }
                if (id && !repeat) {
                    pressed(*id);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = read(wakeFd_, &count, sizeof count);
        }
    }
}

} // namespace zelvo
