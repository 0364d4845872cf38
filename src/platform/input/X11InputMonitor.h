#pragma once

#include "platform/input/InputMonitor.h"

#include <QPoint>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace zelvo {

// Mouse buttons and scrolling of the whole X display, from XInput2 raw events on the root window (they reach
// us whichever window has the pointer, ours included). A private thread reads them from the monitor's own X
// connection and delivers them; mouseLocation and modifierFlags ask the server from the GUI thread. While anyone
// listens, the thread also reads the pointer after each move (and now and then, for warps), so
// trackedMouseLocation never waits on the server.
class X11InputMonitor : public InputMonitor {
public:
    // The display of $DISPLAY unless named.
    explicit X11InputMonitor(const char* displayName = nullptr);
    ~X11InputMonitor() override;

    Point mouseLocation() const override;
    Point trackedMouseLocation() const override;
    ModifierFlags modifierFlags() const override;

    // The host-clock time of an event stamped serverMillis by the X server and read at receivedAt (host
    // seconds). The server stamps events in milliseconds of the same monotonic clock, wrapping every 49.7 days;
    // a stamp that does not fit that reading (another clock, a remote server) gives receivedAt instead.
    static double hostTime(uint32_t serverMillis, double receivedAt);
    // Our modifier bits for an X modifier state (Mod1 is Alt).
    static ModifierFlags modifiersFromX(uint16_t state);

    struct ScrollAxis {
        bool vertical = true;
        double increment = 1; // valuator units of one wheel step
    };
    struct ScrollDelta {
        double x = 0;
        double y = 0;
    };
    // The scroll in points of a raw motion event: its valuator mask (maskWords 32-bit words), the raw values of
    // the valuators set in the mask, in order, and the scroll axes of the device that sent it.
    static ScrollDelta scrollDelta(const uint32_t* mask, int maskWords, const std::vector<double>& values,
                                   const std::map<uint16_t, ScrollAxis>& axes);

protected:
    bool isAvailable() const override { return available_; }
    void setListening(bool listening) override;

private:
    void run();
    void handle(const void* event); // an xcb_generic_event_t
    void handleRaw(const void* event, double receivedAt);
    void refreshDevices();
    void refreshButtonMap();
    ModifierFlags queryModifiers() const;
    bool trackingPointer() const;
    void readPointer();

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint8_t xinputOpcode_ = 0;
    bool available_ = false;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // Used on the event thread only.
    std::map<uint16_t, std::map<uint16_t, ScrollAxis>> scrollAxes_; // source device → valuator → axis
    std::vector<uint8_t> buttonMap_;                                 // physical button - 1 → logical button
    bool pointerMoved_ = false;

    // The pointer in root-window pixels as the event thread last read it; none while nobody listens (no
    // motion reaches us then) or before the first reading.
    mutable std::mutex pointerMutex_;
    bool listening_ = false;
    std::optional<QPoint> trackedPointer_;
};

} // namespace zelvo
