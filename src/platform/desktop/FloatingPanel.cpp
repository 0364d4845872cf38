#include "platform/desktop/FloatingPanel.h"

#include "platform/geometry/Screens.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zelvo {

namespace {

// Every panel alive, for stacking; GUI thread only.
std::vector<FloatingPanel*>& panels() {
    static std::vector<FloatingPanel*> all;
    return all;
}

uint64_t nextFrontOrder = 1;

constexpr uint32_t allDesktops = 0xFFFFFFFF;

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

FloatingPanel::FloatingPanel(int level, QWidget* parent) : QWidget(parent, Qt::Window), level_(level) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    applyFlags();
    panels().push_back(this);
}

FloatingPanel::~FloatingPanel() { std::erase(panels(), this); }

Qt::WindowFlags FloatingPanel::flagsFor() const {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (level_ > normalLevel) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (!takesFocus_) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    if (ignoresMouseEvents_) {
        flags |= Qt::WindowTransparentForInput;
    }
    return flags;
}

void FloatingPanel::applyFlags() {
    const Qt::WindowFlags flags = flagsFor();
    if (windowHandle() != nullptr) {
        // Changed on the live window: the widget's own setter would hide the panel and could make a new
        // native window, with a new window number.
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
        applyDesktopProperties();
    } else {
        setWindowFlags(flags);
    }
}

void FloatingPanel::setLevel(int level) {
    if (level == level_) {
        return;
    }
    level_ = level;
    applyFlags();
    if (isVisible()) {
        restack();
    }
}

void FloatingPanel::setTakesFocus(bool takesFocus) {
    if (takesFocus != takesFocus_) {
        takesFocus_ = takesFocus;
        setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
        applyFlags();
    }
}

void FloatingPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores != ignoresMouseEvents_) {
        ignoresMouseEvents_ = ignores;
        dragOffset_.reset();
        applyFlags();
    }
}

void FloatingPanel::setOnAllDesktops(bool all) {
    if (all != onAllDesktops_) {
        onAllDesktops_ = all;
        applyDesktopProperties();
    }
}

Rect FloatingPanel::frame() const { return Screens::fromQt(QRectF(geometry())); }

void FloatingPanel::setFrame(const Rect& frame) { setGeometry(Screens::toQt(frame).toRect()); }

uint32_t FloatingPanel::windowNumber() {
    const bool made = windowHandle() != nullptr && windowHandle()->handle() != nullptr;
    const auto id = static_cast<uint32_t>(winId());
    if (!made) {
        applyDesktopProperties();
    }
    return id;
}

void FloatingPanel::orderFront() {
    frontOrder_ = nextFrontOrder++;
    show();
    restack();
}

void FloatingPanel::orderOut() { hide(); }

void FloatingPanel::makeKeyAndOrderFront() {
    orderFront();
    if (takesFocus_) {
        activateWindow();
    }
}

void FloatingPanel::setVisible(bool visible) {
    if (visible && !isVisible()) {
        windowNumber(); // the desktop properties go on before the window is mapped
        if (frontOrder_ == 0) {
            frontOrder_ = nextFrontOrder++;
        }
    }
    QWidget::setVisible(visible);
    if (visible) {
        applyDesktopProperties();
        restack();
    }
}

void FloatingPanel::restack() {
    std::vector<FloatingPanel*> shown;
    std::copy_if(panels().begin(), panels().end(), std::back_inserter(shown),
                 [](const FloatingPanel* panel) { return panel->isVisible(); });
    std::sort(shown.begin(), shown.end(), [](const FloatingPanel* a, const FloatingPanel* b) {
        return a->level_ != b->level_ ? a->level_ < b->level_ : a->frontOrder_ < b->frontOrder_;
    });
    // Raised from the bottom up, the last one raised ends on top.
    for (FloatingPanel* panel : shown) {
        panel->raise();
    }
}

void FloatingPanel::applyDesktopProperties() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowHandle() == nullptr || windowHandle()->handle() == nullptr) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");

    std::vector<std::pair<xcb_atom_t, bool>> wanted = {
        {skipTaskbar, true}, {skipPager, true}, {sticky, onAllDesktops_}, {above, level_ > normalLevel}};

    if (onAllDesktops_) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
    } else {
        xcb_delete_property(connection, window, desktop);
    }

    // The window's own property, which the window manager reads when the window is mapped...
    std::vector<xcb_atom_t> states = atomList(connection, window, state);
    for (const auto& [name, on] : wanted) {
        const bool present = std::find(states.begin(), states.end(), name) != states.end();
        if (on && !present) {
            states.push_back(name);
        } else if (!on && present) {
            std::erase(states, name);
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());

    // ...and, for a mapped window, the requests a running window manager acts on.
    if (isVisible()) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        for (const auto& [name, on] : wanted) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = state;
            message.data.data32[0] = on ? 1 : 0; // add or remove
            message.data.data32[1] = name;
            message.data.data32[3] = 1; // from an application
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = desktop;
        message.data.data32[0] = onAllDesktops_ ? allDesktops : 0;
        message.data.data32[1] = 1;
        if (onAllDesktops_) {
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        }
    }
    xcb_flush(connection);
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
    if (movableByBackground_ && event->button() == Qt::LeftButton) {
        dragOffset_ = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton) != 0) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (dragOffset_ && event->button() == Qt::LeftButton) {
        dragOffset_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zelvo
