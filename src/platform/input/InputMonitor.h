#pragma once

#include "platform/geometry/Geometry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvo {

class SerialQueue;

enum class InputEventType : uint8_t {
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    otherMouseDown,
    otherMouseUp,
    scrollWheel,
    magnify,
};

// A set of event types, one bit per InputEventType.
using InputEventMask = uint32_t;

constexpr InputEventMask maskOf(InputEventType type) { return InputEventMask{1} << static_cast<unsigned>(type); }

namespace InputEventMasks {
inline constexpr InputEventMask mouseButtons =
    maskOf(InputEventType::leftMouseDown) | maskOf(InputEventType::leftMouseUp) |
    maskOf(InputEventType::rightMouseDown) | maskOf(InputEventType::rightMouseUp) |
    maskOf(InputEventType::otherMouseDown) | maskOf(InputEventType::otherMouseUp);
inline constexpr InputEventMask leftMouseDown = maskOf(InputEventType::leftMouseDown);
inline constexpr InputEventMask gestures = maskOf(InputEventType::scrollWheel) | maskOf(InputEventType::magnify);
} // namespace InputEventMasks

// Modifier keys held down, as bits.
enum ModifierFlag : uint32_t {
    modifierShift = 1u << 0,
    modifierControl = 1u << 1,
    modifierAlt = 1u << 2,
    modifierCapsLock = 1u << 3,
};
using ModifierFlags = uint32_t;

struct InputEvent {
    InputEventType type = InputEventType::leftMouseDown;
    // Seconds of the host clock (HostClock::now()) when the event happened.
    double timestamp = 0;
    // X button number of a mouse-button event: 1 left, 2 middle, 3 right, 8 and up the side buttons.
    int button = 0;
    // Scroll: positive deltaY scrolls up (wheel turned away from the user), positive deltaX left.
    // With precise deltas the values are points (one wheel step is 10); otherwise wheel steps.
    double deltaX = 0;
    double deltaY = 0;
    bool hasPreciseDeltas = false;
    // Magnify: the change of scale since the previous event of the gesture (0.1 is 10 % larger).
    double magnification = 0;
    ModifierFlags modifiers = 0;

    bool isMouseButton() const;
};

// The pointer and mouse events of the whole desktop, whichever window they went to. Backends deliver events
// from their own thread; each monitor receives them on the queue it asked for, or on the GUI thread.
// addMonitor and removeMonitor may be called from any thread; mouseLocation and modifierFlags on the GUI thread.
class InputMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;
    using Token = uint64_t;

    virtual ~InputMonitor();
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    // The monitor the program uses: the X11 one unless start-up or a test installed another.
    static std::shared_ptr<InputMonitor> shared();
    static void setShared(std::shared_ptr<InputMonitor> monitor);

    // Starts handing every event of the mask to the handler, on the queue (the GUI thread when null).
    // None when the backend cannot see the desktop's events.
    std::optional<Token> addMonitor(InputEventMask mask, Handler handler, SerialQueue* queue = nullptr);
    // Called on the queue the monitor delivers on (the GUI thread unless another was asked for), the handler is
    // not called again once this returns; from elsewhere, a call already under way may still finish. An unknown
    // token is no error.
    void removeMonitor(Token token);
    size_t monitorCount() const;

    // The pointer position in global points (y up).
    virtual Point mouseLocation() const = 0;
    // The pointer position as the backend last saw it move, without waiting on the display server, for
    // callers that sample it often; mouseLocation where the backend does not follow the pointer itself.
    virtual Point trackedMouseLocation() const { return mouseLocation(); }
    virtual ModifierFlags modifierFlags() const = 0;

protected:
    InputMonitor() = default;

    // Hands an event to every monitor whose mask holds its type. Any thread.
    void deliver(const InputEvent& event);
    // Whether the backend can deliver events at all.
    virtual bool isAvailable() const = 0;
    // Called when the first monitor arrives and when the last one leaves, outside the monitor lock.
    virtual void setListening(bool listening) = 0;

private:
    struct Entry {
        InputEventMask mask;
        Handler handler;
        SerialQueue* queue;
        std::atomic<bool> active{true};
    };

    // Taken before mutex_; keeps the first-arrives and last-leaves calls of setListening in order.
    std::mutex listeningMutex_;
    mutable std::mutex mutex_; // guards entries_ and nextToken_
    std::map<Token, std::shared_ptr<Entry>> entries_;
    Token nextToken_ = 1;
};

} // namespace zelvo
