#include "platform/input/X11InputMonitor.h"

#include "platform/core/HostClock.h"
#include "platform/core/MallocPtr.h"
#include "platform/geometry/Screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace zelvo {

namespace {

template <class T>
using Reply = MallocPtr<T>;

// One wheel step of a smooth-scrolling device in points.
constexpr double pointsPerScrollStep = 10;
constexpr double millisecondsWrap = 4294967296.0 / 1000.0;
// How far a server stamp may lie behind the moment we read the event and still count as the same clock.
constexpr double maximumDeliveryDelay = 2.0;
// A warp moves the pointer without a device event: while the pointer is tracked it is read again after
// this long without one.
constexpr int warpCheckMilliseconds = 100;

double fixedToDouble(const xcb_input_fp3232_t& value) {
    return static_cast<double>(value.integral) + static_cast<double>(value.frac) / 4294967296.0;
}

// X root-window pixels to Qt's global coordinates: Qt keeps each screen's top-left corner in pixels and
// divides the distance from it by the screen's pixel ratio.
QPointF nativeToQt(QPointF native) {
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        const QRectF nativeRect(geometry.topLeft(), QSizeF(geometry.size()) * ratio);
        if (nativeRect.contains(native)) {
            return QPointF(geometry.topLeft()) + (native - QPointF(geometry.topLeft())) / ratio;
        }
    }
    return native;
}

} // namespace

X11InputMonitor::X11InputMonitor(const char* displayName) {
    connection_ = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
    if (screen == nullptr || extension == nullptr || extension->present == 0) {
        return;
    }
    root_ = screen->root;
    xinputOpcode_ = extension->major_opcode;
    // 2.2 tells the server that we understand smooth scrolling and the emulated-event flag.
    auto version = own(xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2),
                                                        nullptr));
    if (!version || version->major_version < 2) {
        return;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return;
    }
    available_ = true;
    thread_ = std::thread([this] { run(); });
}

X11InputMonitor::~X11InputMonitor() {
    stopping_ = true;
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    xcb_disconnect(connection_);
}

double X11InputMonitor::hostTime(uint32_t serverMillis, double receivedAt) {
    const double stamp = static_cast<double>(serverMillis) / 1000.0;
    const double wraps = std::round((receivedAt - stamp) / millisecondsWrap);
    const double time = stamp + wraps * millisecondsWrap;
    const double delay = receivedAt - time;
    // A coarse server clock may read a few milliseconds behind ours, never ahead by more than a tick.
    if (delay < -0.05 || delay > maximumDeliveryDelay) {
        return receivedAt;
    }
    return std::min(time, receivedAt);
}

ModifierFlags X11InputMonitor::modifiersFromX(uint16_t state) {
    ModifierFlags flags = 0;
    if ((state & XCB_MOD_MASK_SHIFT) != 0) {
        flags |= modifierShift;
    }
    if ((state & XCB_MOD_MASK_CONTROL) != 0) {
        flags |= modifierControl;
    }
    if ((state & XCB_MOD_MASK_1) != 0) {
        flags |= modifierAlt;
    }
    if ((state & XCB_MOD_MASK_LOCK) != 0) {
        flags |= modifierCapsLock;
    }
    return flags;
}

Point X11InputMonitor::mouseLocation() const {
    if (!available_) {
        return Screens::fromQt(QPointF());
    }
    auto pointer = own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!pointer) {
        return Screens::fromQt(QPointF());
    }
    return Screens::fromQt(nativeToQt(QPointF(pointer->root_x, pointer->root_y)));
}

Point X11InputMonitor::trackedMouseLocation() const {
    std::optional<QPoint> native;
    {
        const std::lock_guard lock(pointerMutex_);
        native = trackedPointer_;
    }
    return native ? Screens::fromQt(nativeToQt(QPointF(*native))) : mouseLocation();
}

bool X11InputMonitor::trackingPointer() const {
    const std::lock_guard lock(pointerMutex_);
    return listening_;
}

void X11InputMonitor::readPointer() {
    auto pointer = own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    const std::lock_guard lock(pointerMutex_);
    if (pointer && listening_) {
        trackedPointer_ = QPoint(pointer->root_x, pointer->root_y);
    }
}

ModifierFlags X11InputMonitor::modifierFlags() const { return queryModifiers(); }

ModifierFlags X11InputMonitor::queryModifiers() const {
    if (!available_) {
        return 0;
    }
    auto pointer = own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    return pointer ? modifiersFromX(pointer->mask) : 0;
}

X11InputMonitor::ScrollDelta X11InputMonitor::scrollDelta(const uint32_t* mask, int maskWords,
                                                          const std::vector<double>& values,
                                                          const std::map<uint16_t, ScrollAxis>& axes) {
    ScrollDelta delta;
    size_t index = 0;
    for (uint32_t number = 0; number < static_cast<uint32_t>(maskWords) * 32u && index < values.size(); ++number) {
        if ((mask[number / 32] & (1u << (number % 32))) == 0) {
            continue;
        }
        const double value = values[index++];
        const auto axis = axes.find(static_cast<uint16_t>(number));
        if (axis == axes.end() || axis->second.increment == 0) {
            continue;
        }
        // The X valuators grow downwards and to the right; our deltas are positive up and left.
        const double points = -value / axis->second.increment * pointsPerScrollStep;
        (axis->second.vertical ? delta.y : delta.x) += points;
    }
    return delta;
}

void X11InputMonitor::setListening(bool listening) {
    if (!available_) {
        return;
    }
    {
        const std::lock_guard lock(pointerMutex_);
        listening_ = listening;
        trackedPointer_.reset();
    }
    struct Selection {
        xcb_input_event_mask_t head;
        uint32_t bits;
    };
    const uint32_t raw = listening ? (XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                      XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)
                                   : 0;
    const uint32_t devices =
        listening ? (XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED) : 0;
    const Selection selections[] = {
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, raw},
        {{XCB_INPUT_DEVICE_ALL, 1}, devices},
    };
    xcb_input_xi_select_events(connection_, root_, 2, &selections[0].head);
    // One round trip: once the first monitor is added, every later event reaches it.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (listening) {
        // The devices (and the pointer) may have changed while nobody listened; the event thread reads them again.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    }
}

void X11InputMonitor::run() {
    refreshDevices();
    refreshButtonMap();
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_) {
        while (auto* event = xcb_poll_for_event(connection_)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        if (pointerMoved_) {
            // Once per burst of moves; what arrived during the reading is queued, not signalled to poll.
            pointerMoved_ = false;
            readPointer();
            continue;
        }
        if (poll(fds, 2, trackingPointer() ? warpCheckMilliseconds : -1) < 0) {
            continue;
        }
        if (fds[0].revents == 0 && fds[1].revents == 0) {
            readPointer();
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = read(wakeFd_, &count, sizeof count);
            if (!stopping_) {
                refreshDevices();
                refreshButtonMap();
                readPointer();
            }
        }
    }
}

void X11InputMonitor::handle(const void* data) {
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    const double receivedAt = HostClock::now();
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        refreshButtonMap();
        return;
    }
    if (type != XCB_GE_GENERIC) {
        return;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != xinputOpcode_) {
        return;
    }
    switch (generic->event_type) {
    case XCB_INPUT_HIERARCHY:
    case XCB_INPUT_DEVICE_CHANGED:
        refreshDevices();
        break;
    case XCB_INPUT_RAW_MOTION:
        pointerMoved_ = true;
        handleRaw(event, receivedAt);
        break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        handleRaw(event, receivedAt);
        break;
    default:
        break;
    }
}

void X11InputMonitor::handleRaw(const void* event, double receivedAt) {
    const auto* raw = static_cast<const xcb_input_raw_button_press_event_t*>(event);
    // Wheel buttons made up from smooth scrolling (or the reverse) would count one turn twice.
    if ((raw->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0) {
        return;
    }
    InputEvent out;
    out.timestamp = hostTime(raw->time, receivedAt);

    if (raw->event_type == XCB_INPUT_RAW_MOTION) {
        const auto axes = scrollAxes_.find(raw->sourceid);
        if (axes == scrollAxes_.end()) {
            return;
        }
        const xcb_input_fp3232_t* raws = xcb_input_raw_button_press_axisvalues_raw(raw);
        std::vector<double> values(static_cast<size_t>(xcb_input_raw_button_press_axisvalues_raw_length(raw)));
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = fixedToDouble(raws[i]);
        }
        const ScrollDelta delta = scrollDelta(xcb_input_raw_button_press_valuator_mask(raw), raw->valuators_len,
                                              values, axes->second);
        out.deltaX = delta.x;
        out.deltaY = delta.y;
        if (out.deltaX == 0 && out.deltaY == 0) {
            return;
        }
        out.type = InputEventType::scrollWheel;
        out.hasPreciseDeltas = true;
        out.modifiers = queryModifiers();
        deliver(out);
        return;
    }

    const bool down = raw->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
    int button = static_cast<int>(raw->detail);
    if (button >= 1 && static_cast<size_t>(button) <= buttonMap_.size()) {
        button = buttonMap_[static_cast<size_t>(button - 1)];
    }
    if (button == 0) {
        return; // switched off in the pointer mapping
    }
    out.button = button;
    out.modifiers = queryModifiers();
    if (button >= 4 && button <= 7) {
        if (!down) {
            return;
        }
        out.type = InputEventType::scrollWheel;
        if (button == 4 || button == 5) {
            out.deltaY = button == 4 ? 1 : -1;
        } else {
            out.deltaX = button == 6 ? 1 : -1;
        }
        deliver(out);
        return;
    }
    if (button == 1) {
        out.type = down ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
    } else if (button == 3) {
        out.type = down ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
    } else {
        out.type = down ? InputEventType::otherMouseDown : InputEventType::otherMouseUp;
    }
    deliver(out);
}

void X11InputMonitor::refreshDevices() {
    auto reply = own(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    scrollAxes_.clear();
    if (!reply) {
        return;
    }
    for (auto device = xcb_input_xi_query_device_infos_iterator(reply.get()); device.rem > 0;
         xcb_input_xi_device_info_next(&device)) {
        for (auto kind = xcb_input_xi_device_info_classes_iterator(device.data); kind.rem > 0;
             xcb_input_device_class_next(&kind)) {
            if (kind.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) {
                continue;
            }
            // The scroll class carries its fields right after the common class header.
            const auto* scroll = reinterpret_cast<const xcb_input_scroll_class_t*>(kind.data);
            ScrollAxis axis;
            axis.vertical = scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL;
            axis.increment = fixedToDouble(scroll->increment);
            scrollAxes_[device.data->deviceid][scroll->number] = axis;
        }
    }
}

void X11InputMonitor::refreshButtonMap() {
    auto reply = own(xcb_get_pointer_mapping_reply(connection_, xcb_get_pointer_mapping(connection_), nullptr));
    buttonMap_.clear();
    if (!reply) {
        return;
    }
    const uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
    buttonMap_.assign(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
}

} // namespace zelvo
