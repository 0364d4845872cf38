#include "platform/desktop/FloatingPanel.h"

#include "platform/desktop/PaintedShape.h"
#include "platform/desktop/PanelStacking.h"
#include "platform/geometry/Screens.h"

#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// Atoms live as long as the server, so each name is asked for once (the stacking check runs often).
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto it = known.find(std::string_view(name)); it != known.end()) {
        return it->second;
    }
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &std::free);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    known.emplace(name, reply->atom);
    return reply->atom;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    return atomList(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024));
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

struct ClientState {
    bool managed = false; // framed by the manager, or carrying its WM_STATE
    bool mapped = false;
    bool viewable = false; // mapped, and so is every window it is in: the manager has put its frame in place
};

xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The root's child that holds each window: the manager's frame around it, or the window itself; none for a
// window that is gone. Each level of the tree is asked for every window before any answer is read, so the
// panels cost one round trip per level, not one each.
std::vector<std::optional<xcb_window_t>> topsOf(xcb_connection_t* connection, xcb_window_t root,
                                                std::vector<xcb_window_t> windows) {
    std::vector<std::optional<xcb_window_t>> tops(windows.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        open.push_back(i);
    }
    for (int depth = 0; depth < 8 && !open.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(open.size());
        for (const std::size_t i : open) {
            cookies.push_back(xcb_query_tree(connection, windows[i]));
        }
        std::vector<std::size_t> deeper;
        for (std::size_t k = 0; k < open.size(); ++k) {
            const std::size_t i = open[k];
            auto tree = reply(xcb_query_tree_reply(connection, cookies[k], nullptr));
            if (!tree) {
                continue;
            }
            if (tree->parent == root) {
                tops[i] = windows[i];
            } else {
                windows[i] = tree->parent;
                deeper.push_back(i);
            }
        }
        open = std::move(deeper);
    }
    return tops;
}

// The mapped children of the root, from bottom to top.
std::vector<PanelStacking::TopWindow> mappedTopWindows(xcb_connection_t* connection, xcb_window_t root) {
    auto tree = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    }
    std::vector<PanelStacking::TopWindow> stack;
    for (int i = 0; i < count; ++i) {
        auto attributes = reply(xcb_get_window_attributes_reply(connection, cookies[static_cast<std::size_t>(i)],
                                                                nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            stack.push_back({children[i], attributes->override_redirect != 0});
        }
    }
    return stack;
}

// Sends an event of the core protocol, which always travels as 32 bytes (some event structs are shorter).
template <typename Event>
void sendEvent(xcb_connection_t* connection, xcb_window_t destination, uint32_t mask, const Event& event) {
    static_assert(sizeof(Event) <= 32);
    std::array<char, 32> bytes{};
    std::memcpy(bytes.data(), &event, sizeof(Event));
    xcb_send_event(connection, 0, destination, mask, bytes.data());
}

// A cursor of the X cursor font for the toolkit's shape, where it has one; none otherwise.
xcb_cursor_t fontCursor(xcb_connection_t* connection, Qt::CursorShape shape) {
    static const std::map<Qt::CursorShape, uint16_t> glyphs = {
        {Qt::ArrowCursor, 68}, {Qt::CrossCursor, 34}, {Qt::PointingHandCursor, 60}, {Qt::IBeamCursor, 152}};
    static std::map<Qt::CursorShape, xcb_cursor_t> made;
    const auto glyph = glyphs.find(shape);
    if (glyph == glyphs.end()) {
        return XCB_CURSOR_NONE;
    }
    if (const auto it = made.find(shape); it != made.end()) {
        return it->second;
    }
    const xcb_font_t font = xcb_generate_id(connection);
    xcb_open_font(connection, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_create_glyph_cursor(connection, cursor, font, font, glyph->second, glyph->second + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                            0xFFFF);
    xcb_close_font(connection, font);
    made.emplace(shape, cursor);
    return cursor;
}

} // namespace

// Hands the pointer events of the panels' input-only windows to their panels. GUI thread.
class InputWindows : public QAbstractNativeEventFilter {
public:
    static InputWindows& shared() {
        static InputWindows* windows = [] {
            auto* made = new InputWindows;
            qGuiApp->installNativeEventFilter(made);
            return made;
        }();
        return *windows;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7F;
        if (kind != XCB_BUTTON_PRESS && kind != XCB_BUTTON_RELEASE && kind != XCB_MOTION_NOTIFY) {
            return false;
        }
        // Presses, releases and motions share one layout.
        const auto* pointer = static_cast<const xcb_button_press_event_t*>(message);
        const auto it = owners.find(pointer->event);
        if (it == owners.end()) {
            return false;
        }
        if (it->second != nullptr) {
            it->second->deliverPointer(pointer);
        }
        return true;
    }

    std::map<xcb_window_t, QPointer<FloatingPanel>> owners;
};

// Keeps the shown panels in their order. Lives on the GUI thread. A second connection to the X server hears
// every change of the root's children (a window mapped, raised, lowered or reframed); each change leads, once
// the event loop is free, to a check of the order and to requests only for what is out of place.
class PanelStacker : public QObject {
public:
    static PanelStacker& shared() {
        static auto* stacker = new PanelStacker(qGuiApp);
        return *stacker;
    }

    void restackNow();
    void restackSoon() {
        if (!pending_.isActive()) {
            pending_.start();
        }
    }

    void hold() { ++holds_; }
    void release() {
        if (--holds_ == 0 && heldBack_) {
            heldBack_ = false;
            restackSoon();
        }
    }

    // What the root says of the window manager: whether one that follows EWMH runs and what it supports.
    // Asked once on the watching connection and asked again after the root's _NET_SUPPORTING_WM_CHECK or
    // _NET_SUPPORTED changes or the manager's check window goes; without a watching connection, asked each time.
    struct ManagerFacts {
        bool runs = false;
        std::vector<xcb_atom_t> supported;
        xcb_window_t checkWindow = XCB_WINDOW_NONE;
    };
    ManagerFacts managerFacts(xcb_connection_t* connection, xcb_window_t root);

    // Whether a compositing manager runs on the first screen (it owns _NET_WM_CM_S0). Asked once on the
    // watching connection and asked again when that selection changes hands, as XFixes tells; without a
    // watching connection or XFixes, asked each time.
    bool compositorRuns(xcb_connection_t* connection);

    // A managed panel was just shown. The manager can drop that map (most often when the panel was hidden a
    // moment before and the manager was still withdrawing it) or withdraw the panel later on its own; as long
    // as the panel is meant to be shown it is watched, and mapped again when the manager has let it go.
    void watchMapped(FloatingPanel& panel);
    void forgetMapped(FloatingPanel& panel);
    // A top-level window was just hidden (see FloatingPanel::keepWithdrawn).
    void watchHidden(QWidget& window);

private:
    struct ShownPanel {
        QPointer<FloatingPanel> panel;
        xcb_window_t client = 0;
        qint64 shownAt = 0;
        std::optional<qint64> unmappedSince; // neither mapped nor held by the manager, since then
        int tries = 0;
        bool seenMapped = false; // since it was last (re)mapped
        int syncs = 0;
        int stateAsks = 0;
        int settleChecks = 0;    // checks of the position and states left after the panel was mapped
    };

    struct HiddenWindow {
        QPointer<QWidget> window;
        xcb_window_t client = 0;
        qint64 hiddenAt = 0;
        int tries = 0;
    };

    // What a check asks of a panel that was just mapped, every question sent before any answer is read.
    struct SettleAnswers {
        Reply<xcb_get_geometry_reply_t> geometry{nullptr, &std::free};
        Reply<xcb_translate_coordinates_reply_t> onRoot{nullptr, &std::free};
        std::vector<xcb_atom_t> states;
        Reply<xcb_get_property_reply_t> desktop{nullptr, &std::free};
    };

    // Both take the states of their windows, asked in one round trip with the other's (clientStates).
    void remapDropped(xcb_connection_t* connection, xcb_window_t root,
                      const std::vector<std::optional<ClientState>>& states);
    void withdrawStrays(xcb_connection_t* connection, xcb_window_t root,
                        const std::vector<std::optional<ClientState>>& states);
    bool stopWatching(xcb_window_t client); // always true, for erase_if
    static std::vector<SettleAnswers> askSettling(xcb_connection_t* connection, xcb_window_t root,
                                                  const std::vector<xcb_window_t>& clients);
    static void holdPosition(ShownPanel& shown, const SettleAnswers& answers, bool viewable, bool corrected,
                             qint64 now);
    static bool syncPosition(xcb_connection_t* connection, FloatingPanel& panel, xcb_window_t client,
                             const SettleAnswers& answers);
    static bool lacksStates(xcb_connection_t* connection, const FloatingPanel& panel, const SettleAnswers& answers);

    explicit PanelStacker(QObject* parent) : QObject(parent), watch_(nullptr, &xcb_disconnect) {
        clock_.start();
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, [this] { restackNow(); });
        recheck_.setSingleShot(true);
        recheck_.setInterval(100);
        connect(&recheck_, &QTimer::timeout, this, [this] { restackNow(); });
        retry_.setSingleShot(true);
        retry_.setInterval(PanelStacking::Mendings::askAgainAfterMs + 100);
        connect(&retry_, &QTimer::timeout, this, [this] { restackNow(); });
        if (x11Connection() == nullptr) {
            return;
        }
        watch_.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(watch_.get()) != 0) {
            watch_.reset();
            return;
        }
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(watch_.get(), rootOf(watch_.get()), XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(watch_.get(), &xcb_xfixes_id);
        if (fixes != nullptr && fixes->present != 0) {
            std::free(xcb_xfixes_query_version_reply(watch_.get(), xcb_xfixes_query_version(watch_.get(), 5, 0),
                                                     nullptr));
            xcb_xfixes_select_selection_input(watch_.get(), rootOf(watch_.get()), atom(watch_.get(), "_NET_WM_CM_S0"),
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            selectionNotify_ = static_cast<uint8_t>(fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        }
        xcb_flush(watch_.get());
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch_.get()), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    }

    void drain() {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(watch_.get())) {
            const uint8_t kind = event->response_type & 0x7F;
            if (selectionNotify_ != 0 && kind == selectionNotify_) {
                compositor_.reset(); // the compositing selection changed hands
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                // The root's properties say nothing of the order, only of the manager.
                const xcb_atom_t name = reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom;
                if (name == atom(watch_.get(), "_NET_SUPPORTING_WM_CHECK") ||
                    name == atom(watch_.get(), "_NET_SUPPORTED")) {
                    managerFacts_.reset();
                }
            } else if (const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                       kind == XCB_CONFIGURE_NOTIFY && configure->event == rootOf(watch_.get())) {
                changed = order_.configured(configure->window, configure->above_sibling) || changed;
            } else {
                if (kind == XCB_DESTROY_NOTIFY) {
                    const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
                    order_.forget(gone);
                    if (managerFacts_ && gone == managerFacts_->checkWindow) {
                        managerFacts_.reset();
                    }
                }
                changed = true;
            }
            std::free(event);
        }
        if (changed && !pending_.isActive()) {
            pending_.start();
        }
    }

    static ManagerFacts askManagerFacts(xcb_connection_t* connection, xcb_window_t root, bool watchCheckWindow);

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watch_;
    std::unique_ptr<QSocketNotifier> notifier_; // goes before the connection it watches
    std::optional<ManagerFacts> managerFacts_;
    PanelStacking::OrderWatch order_;
    // XFixes' selection event on the watching connection (0 without XFixes), and what it keeps fresh.
    uint8_t selectionNotify_ = 0;
    std::optional<bool> compositor_;
    QTimer pending_;
    QTimer recheck_;
    QTimer retry_;
    QElapsedTimer clock_;
    PanelStacking::Mendings mendings_;
    int holds_ = 0;
    bool heldBack_ = false; // a check asked for while held
    std::vector<ShownPanel> shown_;
    std::vector<HiddenWindow> hidden_;
};

FloatingPanel::FloatingPanel(int level, QWidget* parent) : QWidget(parent, Qt::Window), level_(level) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    applyFlags();
    shapeCheck_.setSingleShot(true);
    shapeCheck_.setInterval(0);
    connect(&shapeCheck_, &QTimer::timeout, this, &FloatingPanel::applyPaintedShape);
    panels().push_back(this);
}

FloatingPanel::~FloatingPanel() {
    std::erase(panels(), this);
    if (inputWindow_ != 0) {
        InputWindows::shared().owners.erase(inputWindow_);
        if (xcb_connection_t* connection = x11Connection()) {
            xcb_destroy_window(connection, inputWindow_);
            xcb_flush(connection);
        }
    }
}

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
    if (unmanaged_) {
        flags |= Qt::X11BypassWindowManagerHint;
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
        updateInputWindow();
    }
}

void FloatingPanel::setUnmanaged(bool unmanaged) {
    if (unmanaged != unmanaged_) {
        unmanaged_ = unmanaged;
        applyFlags();
    }
}

void FloatingPanel::setOwner(FloatingPanel* owner) {
    windowNumber();
    if (owner != nullptr) {
        owner->windowNumber();
    }
    owner_ = owner;
    windowHandle()->setTransientParent(owner != nullptr ? owner->windowHandle() : nullptr);
}

void FloatingPanel::setShapedByPainting(bool shaped) {
    if (shaped != shapedByPainting_) {
        shapedByPainting_ = shaped;
        shapeCheck_.start();
        updateInputWindow();
    }
}

void FloatingPanel::setTakesInputWhereItPaintsNothing(bool takes) {
    if (takes != takesInputWhereItPaintsNothing_) {
        takesInputWhereItPaintsNothing_ = takes;
        updateInputWindow();
    }
}

std::optional<uint32_t> FloatingPanel::inputWindowNumber() const {
    return inputWindowMapped_ ? std::optional<uint32_t>(inputWindow_) : std::nullopt;
}

void FloatingPanel::updateInputWindow() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const bool wanted = takesInputWhereItPaintsNothing_ && shapedByPainting_ && !composited_ && !ignoresMouseEvents_ &&
                        isVisible() && windowHandle() != nullptr && windowHandle()->handle() != nullptr;
    if (!wanted) {
        if (inputWindowMapped_) {
            xcb_unmap_window(connection, inputWindow_);
            xcb_flush(connection);
            inputWindowMapped_ = false;
        }
        return;
    }
    const xcb_window_t root = rootOf(connection);
    if (inputWindow_ == 0) {
        inputWindow_ = xcb_generate_id(connection);
        const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(connection, 0, inputWindow_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        InputWindows::shared().owners[inputWindow_] = this;
    }
    // The pointer looks as it does over the panel.
    const QWidget* under = childAt(rect().center());
    const xcb_cursor_t cursor = fontCursor(connection, (under != nullptr ? under : this)->cursor().shape());
    xcb_change_window_attributes(connection, inputWindow_, XCB_CW_CURSOR, &cursor);
    const qreal ratio = devicePixelRatioF();
    const QPoint at = (QPointF(windowHandle()->position()) * ratio).toPoint();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const xcb_window_t top = topsOf(connection, root, {static_cast<xcb_window_t>(winId())}).front().value_or(0);
    const uint32_t values[] = {static_cast<uint32_t>(at.x()),
                               static_cast<uint32_t>(at.y()),
                               static_cast<uint32_t>(std::max(1, pixels.width())),
                               static_cast<uint32_t>(std::max(1, pixels.height())),
                               top,
                               XCB_STACK_MODE_BELOW};
    const uint16_t place =
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    const uint16_t stacking = top != 0 ? XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE : 0;
    xcb_configure_window(connection, inputWindow_, place | stacking, values);
    if (!inputWindowMapped_) {
        xcb_map_window(connection, inputWindow_);
        inputWindowMapped_ = true;
    }
    xcb_flush(connection);
}

void FloatingPanel::deliverPointer(const void* raw) {
    const auto* event = static_cast<const xcb_button_press_event_t*>(raw);
    QWindow* window = windowHandle();
    if (window == nullptr || !isVisible() || ignoresMouseEvents_) {
        return;
    }
    const uint8_t kind = event->response_type & 0x7F;
    Qt::MouseButtons buttons;
    buttons.setFlag(Qt::LeftButton, (event->state & XCB_BUTTON_MASK_1) != 0);
    buttons.setFlag(Qt::MiddleButton, (event->state & XCB_BUTTON_MASK_2) != 0);
    buttons.setFlag(Qt::RightButton, (event->state & XCB_BUTTON_MASK_3) != 0);
    Qt::MouseButton button = Qt::NoButton;
    QEvent::Type type = QEvent::MouseMove;
    if (kind != XCB_MOTION_NOTIFY) {
        static const std::map<uint8_t, Qt::MouseButton> known = {
            {1, Qt::LeftButton}, {2, Qt::MiddleButton}, {3, Qt::RightButton}};
        const auto it = known.find(event->detail);
        if (it == known.end()) {
            return; // the wheel
        }
        button = it->second;
        const bool press = kind == XCB_BUTTON_PRESS;
        type = press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        buttons.setFlag(button, press); // the state is the one before the event
    }
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, (event->state & XCB_MOD_MASK_SHIFT) != 0);
    modifiers.setFlag(Qt::ControlModifier, (event->state & XCB_MOD_MASK_CONTROL) != 0);
    modifiers.setFlag(Qt::AltModifier, (event->state & XCB_MOD_MASK_1) != 0);
    modifiers.setFlag(Qt::MetaModifier, (event->state & XCB_MOD_MASK_4) != 0);
    // The input-only window lies exactly where the panel does.
    const QPointF local = QPointF(event->event_x, event->event_y) / devicePixelRatioF();
    QMouseEvent mouse(type, local, local, mapToGlobal(local), button, buttons, modifiers);
    mouse.setTimestamp(event->time);
    QCoreApplication::sendEvent(window, &mouse);
}

void FloatingPanel::setOnAllDesktops(bool all) {
    if (all != onAllDesktops_) {
        onAllDesktops_ = all;
        applyDesktopProperties();
    }
}

Rect FloatingPanel::frame() const { return Screens::fromQt(QRectF(geometry())); }

Rect FloatingPanel::frameOnScreen() const {
    QRect geometry = this->geometry();
    if (heldPosition_) {
        geometry.moveTopLeft(*heldPosition_);
    }
    return Screens::fromQt(QRectF(geometry));
}

void FloatingPanel::setFrame(const Rect& frame) {
    setGeometry(Screens::toQt(frame).toRect());
    if (heldPosition_) {
        heldPosition_ = geometry().topLeft();
    }
}

uint32_t FloatingPanel::windowNumber() {
    const bool made = windowHandle() != nullptr && windowHandle()->handle() != nullptr;
    const auto id = static_cast<uint32_t>(winId());
    if (!made) {
        applyDesktopProperties();
        connect(windowHandle(), &QWindow::opacityChanged, this, &FloatingPanel::applyPaintedShape,
                Qt::UniqueConnection);
    }
    return id;
}

void FloatingPanel::buildAhead() {
    windowNumber();
    if (!size().isEmpty()) {
        grab();
    }
}

void FloatingPanel::orderFront() {
    frontOrder_ = nextFrontOrder++;
    for (FloatingPanel* panel : panels()) {
        if (panel->owner_ == this && panel->isVisible()) {
            panel->frontOrder_ = nextFrontOrder++;
        }
    }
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
        // The desktop properties go on before the window is mapped, where the manager reads them as it takes the
        // window in: nothing to ask it once the window shows.
        if (windowHandle() != nullptr && windowHandle()->handle() != nullptr) {
            applyDesktopProperties();
        } else {
            windowNumber();
        }
        windowHandle()->installEventFilter(this);
        if (frontOrder_ == 0) {
            frontOrder_ = nextFrontOrder++;
        }
        composited_ = !testAttribute(Qt::WA_TranslucentBackground) || translucencyShows();
        // Mapped with the shape it must have before anything is painted in it: none for a panel shaped by
        // painting that never painted (not black), its last one when shown again, read anew at the next paint.
        if (emptied() || (shapedByPainting_ && !composited_ && !shape_)) {
            setShape(std::vector<QRect>{});
        } else if (shapedByPainting_ && !composited_) {
            shapeRead_.reset();
        } else {
            setShape(std::nullopt);
        }
    }
    const bool shown = visible && !isVisible();
    const bool hidden = !visible && isVisible();
    if (!visible) {
        PanelStacker::shared().forgetMapped(*this);
    }
    QWidget::setVisible(visible);
    updateInputWindow();
    if (shown) {
        PanelStacker::shared().watchMapped(*this);
    }
    if (hidden) {
        keepWithdrawn(*this);
    }
    if (visible) {
        restack();
    }
}

// Once the event loop is free: the panels shown or raised together (the recording's windows at a start) are
// then put in order by one check instead of one each.
void FloatingPanel::restack() { PanelStacker::shared().restackSoon(); }

FloatingPanel::StackingHold::StackingHold() {
    PanelStacker& stacker = PanelStacker::shared();
    stacker.hold();
    stacker_ = &stacker;
}

FloatingPanel::StackingHold::~StackingHold() {
    if (stacker_ != nullptr) {
        static_cast<PanelStacker*>(stacker_.data())->release();
    }
}

bool FloatingPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // An update request paints the panel, on this turn of the loop.
    if ((event->type() == QEvent::UpdateRequest || event->type() == QEvent::Resize) && shapeFollowsPainting()) {
        shapeCheck_.start();
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && inputWindowMapped_) {
        updateInputWindow();
    }
    return handled;
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    // The toolkit paints an exposed window right after this filter.
    if (watched == windowHandle() && event->type() == QEvent::Expose && shapeFollowsPainting()) {
        shapeCheck_.start();
    }
    // A press may begin a drag, which moves the panel where the toolkit says it is.
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress) {
        heldPosition_.reset();
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingPanel::shapeToPaintingNow() {
    if (shapeFollowsPainting()) {
        applyPaintedShape();
    }
}

void FloatingPanel::applyPaintedShape() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || !isVisible() || windowHandle() == nullptr || windowHandle()->handle() == nullptr) {
        return;
    }
    if (emptied()) {
        setShape(std::vector<QRect>{});
        return;
    }
    if (!shapedByPainting_ || composited_ || !testAttribute(Qt::WA_TranslucentBackground)) {
        setShape(std::nullopt);
        return;
    }
    // Not before the first paint, which the backing store would not hold yet.
    QBackingStore* store = backingStore();
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    if (!windowHandle()->isExposed() || device == nullptr || device->devType() != QInternal::Image) {
        return;
    }
    // The backing store's image keeps what was last painted and flushed.
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    const auto& painted = *static_cast<const QImage*>(device);
    const std::pair read(painted.cacheKey(), pixels);
    if (shape_ && shapeRead_ == read) {
        return;
    }
    setShape(PaintedShape::of(painted, pixels));
    shapeRead_ = read;
}

bool FloatingPanel::emptied() const { return windowOpacity() == 0 && !translucencyShows(); }

// Sets the window's bounding shape (none: the whole window) when it differs from the one set. Any shape but
// one read from the painting is read again after the next paint.
void FloatingPanel::setShape(std::optional<std::vector<QRect>> shape) {
    shapeRead_.reset();
    xcb_connection_t* connection = x11Connection();
    if (shape_ == shape || connection == nullptr || windowHandle() == nullptr || windowHandle()->handle() == nullptr) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(winId());
    if (!shape) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        rectangles.reserve(shape->size());
        for (const QRect& r : *shape) {
            rectangles.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                  static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
        }
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                             window, 0, 0, static_cast<uint32_t>(rectangles.size()), rectangles.data());
    }
    xcb_flush(connection);
    shape_ = std::move(shape);
}

namespace {

bool listsAtom(xcb_connection_t* connection, const std::vector<xcb_atom_t>& atoms, const char* name) {
    return std::find(atoms.begin(), atoms.end(), atom(connection, name)) != atoms.end();
}

// Each client's state; all are asked before any answer is read, so the clients cost one round trip together.
std::vector<std::optional<ClientState>> clientStates(xcb_connection_t* connection, xcb_window_t root,
                                                     const std::vector<xcb_window_t>& clients) {
    struct Cookies {
        xcb_query_tree_cookie_t tree;
        xcb_get_property_cookie_t state;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(clients.size());
    for (const xcb_window_t client : clients) {
        cookies.push_back({xcb_query_tree(connection, client),
                           xcb_get_property(connection, 0, client, atom(connection, "WM_STATE"), XCB_ATOM_ANY, 0, 1),
                           xcb_get_window_attributes(connection, client)});
    }
    std::vector<std::optional<ClientState>> states;
    states.reserve(clients.size());
    for (const Cookies& asked : cookies) {
        auto tree = reply(xcb_query_tree_reply(connection, asked.tree, nullptr));
        auto state = reply(xcb_get_property_reply(connection, asked.state, nullptr));
        auto attributes = reply(xcb_get_window_attributes_reply(connection, asked.attributes, nullptr));
        if (!tree || !attributes) {
            states.emplace_back();
            continue;
        }
        const bool wmState = state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4 &&
                             *static_cast<const uint32_t*>(xcb_get_property_value(state.get())) != 0;
        states.push_back(ClientState{tree->parent != root || wmState, attributes->map_state != XCB_MAP_STATE_UNMAPPED,
                                     attributes->map_state == XCB_MAP_STATE_VIEWABLE});
    }
    return states;
}

std::optional<ClientState> clientState(xcb_connection_t* connection, xcb_window_t root, xcb_window_t client) {
    return clientStates(connection, root, {client}).front();
}

} // namespace

bool FloatingPanel::translucencyShows() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return true;
    }
    return PanelStacker::shared().compositorRuns(connection);
}

bool FloatingPanel::stillWithdrawing(const QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || window.isVisible() || window.windowHandle() == nullptr ||
        window.windowHandle()->handle() == nullptr) {
        return false;
    }
    const xcb_window_t root = rootOf(connection);
    const std::optional<ClientState> state =
        clientState(connection, root, static_cast<xcb_window_t>(window.windowHandle()->winId()));
    return state && (state->managed || state->mapped);
}

std::optional<bool> FloatingPanel::carriesStates(const QWidget& window, std::initializer_list<const char*> states) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr) {
        return std::nullopt;
    }
    const xcb_window_t root = rootOf(connection);
    if (!PanelStacker::shared().managerFacts(connection, root).runs) {
        return true;
    }
    const auto client = static_cast<xcb_window_t>(window.windowHandle()->winId());
    const std::optional<ClientState> state = clientState(connection, root, client);
    if (!state || !state->managed || !state->mapped) {
        return std::nullopt;
    }
    const std::vector<xcb_atom_t> present = atomList(connection, client, atom(connection, "_NET_WM_STATE"));
    return std::all_of(states.begin(), states.end(),
                       [&](const char* name) { return listsAtom(connection, present, name); });
}

void FloatingPanel::setServerBackground(QWidget& window, std::optional<QColor> colour) {
    xcb_connection_t* connection = x11Connection();
    // Through the window handle, never winId(): on a window not made yet, winId() marks it native, and the toolkit
    // then makes every other child of its parent a native window too. The board's interactive window is the
    // mirror's child: the mirror's web view, made a native window, gets a surface the toolkit cannot draw the
    // page's texture on, and the mirror shows nothing of its page.
    if (connection == nullptr || window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr) {
        return;
    }
    // The toolkit's windows have true-colour visuals: the pixel is the colour's own value, opaque.
    const uint32_t value = colour ? colour->rgb() : uint32_t{XCB_BACK_PIXMAP_NONE};
    const uint32_t attribute = colour ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP;
    // Native windows inside it, should it have any, too: each would show its own copy where it lies.
    std::vector<xcb_window_t> windows{static_cast<xcb_window_t>(window.windowHandle()->winId())};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto attributes = reply(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, windows[i]), nullptr));
        if (attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            xcb_change_window_attributes(connection, windows[i], attribute, &value);
        }
        if (auto tree = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, windows[i]), nullptr))) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    xcb_flush(connection);
}

// A manager that follows EWMH runs when the root names a check window that names itself.
PanelStacker::ManagerFacts PanelStacker::askManagerFacts(xcb_connection_t* connection, xcb_window_t root,
                                                         bool watchCheckWindow) {
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto named = [&](xcb_get_property_cookie_t cookie) -> xcb_window_t {
        auto r = reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) {
            return XCB_WINDOW_NONE;
        }
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    };
    const auto supportedCookie =
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024);
    ManagerFacts facts;
    facts.checkWindow = named(xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1));
    std::vector<xcb_atom_t> supported = atomList(connection, supportedCookie);
    if (facts.checkWindow == XCB_WINDOW_NONE) {
        return facts;
    }
    // Watched before it is asked: a check window that goes after the answer is heard going.
    std::optional<xcb_void_cookie_t> watching;
    if (watchCheckWindow) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        watching = xcb_change_window_attributes_checked(connection, facts.checkWindow, XCB_CW_EVENT_MASK, &mask);
    }
    const auto selfCookie = xcb_get_property(connection, 0, facts.checkWindow, check, XCB_ATOM_WINDOW, 0, 1);
    const bool watched = !watching || reply(xcb_request_check(connection, *watching)) == nullptr;
    facts.runs = watched && named(selfCookie) == facts.checkWindow;
    if (facts.runs) {
        facts.supported = std::move(supported);
    }
    return facts;
}

PanelStacker::ManagerFacts PanelStacker::managerFacts(xcb_connection_t* connection, xcb_window_t root) {
    if (!watch_) {
        return askManagerFacts(connection, root, false);
    }
    drain(); // a change the event loop has not read yet
    if (managerFacts_) {
        return *managerFacts_;
    }
    managerFacts_ = askManagerFacts(watch_.get(), rootOf(watch_.get()), true);
    ManagerFacts fresh = *managerFacts_;
    // Events that came with the answers wait in the connection, where the socket notifier no longer sees them;
    // a change among them leaves the answer to this call alone, and the next one asks again.
    drain();
    return fresh;
}

bool PanelStacker::compositorRuns(xcb_connection_t* connection) {
    const bool watched = watch_ && selectionNotify_ != 0;
    if (watched) {
        drain(); // a change the event loop has not read yet
        if (compositor_) {
            return *compositor_;
        }
    }
    // The screen of rootOf(): the first one.
    xcb_connection_t* asked = watched ? watch_.get() : connection;
    auto owner = reply(xcb_get_selection_owner_reply(
        asked, xcb_get_selection_owner(asked, atom(asked, "_NET_WM_CM_S0")), nullptr));
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    if (watched) {
        compositor_ = runs;
        drain(); // as in managerFacts: a change that came with the answer makes the next call ask again
    }
    return runs;
}

void PanelStacker::watchMapped(FloatingPanel& panel) {
    xcb_connection_t* connection = x11Connection();
    if (panel.unmanaged_ || !watch_ || connection == nullptr || !managerFacts(connection, rootOf(connection)).runs) {
        return;
    }
    forgetMapped(panel);
    const auto client = static_cast<xcb_window_t>(panel.windowHandle()->winId());
    // The client's own map, unmap and reparenting reach the watching connection too.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch_.get(), client, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch_.get());
    const qint64 now = clock_.elapsed();
    shown_.push_back({&panel, client, now, now});
    panel.heldPosition_ = panel.geometry().topLeft();
    recheck_.start();
}

void PanelStacker::forgetMapped(FloatingPanel& panel) {
    panel.heldPosition_.reset();
    std::erase_if(shown_, [&](const ShownPanel& shown) { return shown.panel == &panel && stopWatching(shown.client); });
}

void FloatingPanel::keepWithdrawn(QWidget& window) {
    PanelStacker::shared().watchHidden(window);
}

void PanelStacker::watchHidden(QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (window.isVisible() || window.testAttribute(Qt::WA_DontShowOnScreen) ||
        (window.windowFlags() & Qt::X11BypassWindowManagerHint) != 0 || !watch_ || connection == nullptr ||
        window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr ||
        !managerFacts(connection, rootOf(connection)).runs) {
        return;
    }
    std::erase_if(hidden_, [&](const HiddenWindow& hidden) { return hidden.window == &window; });
    const auto client = static_cast<xcb_window_t>(window.windowHandle()->winId());
    // A late map of the client reaches the watching connection, which then leads to a check.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch_.get(), client, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch_.get());
    hidden_.push_back({&window, client, clock_.elapsed()});
    restackSoon();
}

void PanelStacker::withdrawStrays(xcb_connection_t* connection, xcb_window_t root,
                                  const std::vector<std::optional<ClientState>>& states) {
    // Long enough for a loaded manager to have answered any map sent before the hide.
    constexpr qint64 answeredWithinMs = 10000;
    constexpr int maxTries = 5;
    const qint64 now = clock_.elapsed();
    bool withdrew = false;
    std::size_t index = 0;
    std::erase_if(hidden_, [&](HiddenWindow& hidden) {
        const std::optional<ClientState> state = states[index++];
        if (!state) {
            return true;
        }
        if (state->mapped && hidden.tries < maxTries) {
            // As a client withdraws a window (ICCCM 4.1.4): unmapped, and the manager told so.
            xcb_unmap_window(connection, hidden.client);
            xcb_unmap_notify_event_t event{};
            event.response_type = XCB_UNMAP_NOTIFY;
            event.event = root;
            event.window = hidden.client;
            sendEvent(connection, root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, event);
            ++hidden.tries;
            withdrew = true;
            return false;
        }
        const bool settled = !state->mapped && !state->managed && now - hidden.hiddenAt >= answeredWithinMs;
        return (settled || state->mapped) && stopWatching(hidden.client);
    });
    if (withdrew) {
        xcb_flush(connection);
    }
}

bool PanelStacker::stopWatching(xcb_window_t client) {
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(watch_.get(), client, XCB_CW_EVENT_MASK, &none);
    xcb_flush(watch_.get());
    return true;
}

// A manager that withdraws and takes back a panel in quick succession can leave the toolkit with the position
// the window had for a moment in between; the synthetic ConfigureNotify that managers send tells it the true one.
bool PanelStacker::syncPosition(xcb_connection_t* connection, FloatingPanel& panel, xcb_window_t client,
                                const SettleAnswers& answers) {
    const auto& geometry = answers.geometry;
    const auto& onRoot = answers.onRoot;
    if (!geometry || !onRoot) {
        return false;
    }
    const qreal ratio = panel.devicePixelRatioF();
    const QPoint known = (QPointF(panel.windowHandle()->position()) * ratio).toPoint();
    if (known == QPoint(onRoot->dst_x, onRoot->dst_y)) {
        return false;
    }
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = client;
    event.window = client;
    event.x = onRoot->dst_x;
    event.y = onRoot->dst_y;
    event.width = geometry->width;
    event.height = geometry->height;
    event.border_width = geometry->border_width;
    sendEvent(connection, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
    xcb_flush(connection);
    return true;
}

// The toolkit's position of a panel just mapped is not trusted for a while, nor until it agrees with the server:
// meanwhile the panel is held where the server shows it, and looked at again.
void PanelStacker::holdPosition(ShownPanel& shown, const SettleAnswers& answers, bool viewable, bool corrected,
                                qint64 now) {
    constexpr qint64 holdAtLeastMs = 1000;
    constexpr qint64 holdAtMostMs = 5000;
    FloatingPanel& panel = *shown.panel;
    if (!panel.heldPosition_) {
        return;
    }
    const bool seen = viewable && answers.onRoot;
    if (seen) {
        panel.heldPosition_ = (QPointF(answers.onRoot->dst_x, answers.onRoot->dst_y) / panel.devicePixelRatioF()).toPoint();
    }
    const qint64 held = now - shown.shownAt;
    if ((seen && !corrected && held >= holdAtLeastMs) || held >= holdAtMostMs) {
        panel.heldPosition_.reset();
        return;
    }
    shown.settleChecks = std::max(shown.settleChecks, 1);
}

bool PanelStacker::lacksStates(xcb_connection_t* connection, const FloatingPanel& panel,
                               const SettleAnswers& answers) {
    const std::vector<xcb_atom_t>& states = answers.states;
    if (!listsAtom(connection, states, "_NET_WM_STATE_SKIP_TASKBAR") ||
        listsAtom(connection, states, "_NET_WM_STATE_ABOVE") != (panel.level_ > FloatingPanel::normalLevel)) {
        return true;
    }
    if (!panel.onAllDesktops_) {
        return false;
    }
    const auto& desktop = answers.desktop;
    return !desktop || desktop->format != 32 || xcb_get_property_value_length(desktop.get()) < 4 ||
           *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get())) != allDesktops;
}

std::vector<PanelStacker::SettleAnswers> PanelStacker::askSettling(xcb_connection_t* connection, xcb_window_t root,
                                                                   const std::vector<xcb_window_t>& clients) {
    struct Cookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t onRoot;
        xcb_get_property_cookie_t states;
        xcb_get_property_cookie_t desktop;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(clients.size());
    for (const xcb_window_t client : clients) {
        cookies.push_back({xcb_get_geometry(connection, client), xcb_translate_coordinates(connection, client, root, 0, 0),
                           xcb_get_property(connection, 0, client, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0,
                                            1024),
                           xcb_get_property(connection, 0, client, atom(connection, "_NET_WM_DESKTOP"),
                                            XCB_ATOM_CARDINAL, 0, 1)});
    }
    std::vector<SettleAnswers> answers(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        answers[i].geometry = reply(xcb_get_geometry_reply(connection, cookies[i].geometry, nullptr));
        answers[i].onRoot = reply(xcb_translate_coordinates_reply(connection, cookies[i].onRoot, nullptr));
        answers[i].states = atomList(connection, cookies[i].states);
        answers[i].desktop = reply(xcb_get_property_reply(connection, cookies[i].desktop, nullptr));
    }
    return answers;
}

void PanelStacker::remapDropped(xcb_connection_t* connection, xcb_window_t root,
                                const std::vector<std::optional<ClientState>>& states) {
    // A manager answers a map within milliseconds; a panel still left alone after this long was dropped.
    constexpr qint64 answerWithinMs = 300;
    constexpr int maxTries = 5;
    bool mapped = false;
    bool waiting = false;
    const qint64 now = clock_.elapsed();
    // The panels still settling after their map are asked about together.
    std::vector<xcb_window_t> settling;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (states[i] && states[i]->mapped && (!shown_[i].seenMapped || shown_[i].settleChecks > 0)) {
            settling.push_back(shown_[i].client);
        }
    }
    const std::vector<SettleAnswers> answers = askSettling(connection, root, settling);
    std::size_t answer = 0;
    std::size_t index = 0;
    std::erase_if(shown_, [&](ShownPanel& shown) {
        const std::optional<ClientState> state = states[index++];
        if (!state) {
            if (shown.panel) {
                shown.panel->heldPosition_.reset();
            }
            return stopWatching(shown.client);
        }
        if (state->mapped) {
            if (!shown.seenMapped) {
                shown.seenMapped = true;
                shown.settleChecks = 5;
            }
            shown.unmappedSince.reset();
            shown.tries = 0;
            if (shown.settleChecks > 0) {
                --shown.settleChecks;
                const SettleAnswers& asked = answers[answer++];
                // After a correction, one more look: the manager may have moved the panel meanwhile.
                const bool corrected = syncPosition(connection, *shown.panel, shown.client, asked);
                if (corrected && shown.syncs++ < 5) {
                    shown.settleChecks = std::max(shown.settleChecks, 1);
                }
                holdPosition(shown, asked, state->viewable, corrected, now);
                // A manager still withdrawing the panel from before can take it in again with its states
                // erased (no longer above, back in the taskbar): they are asked for once more.
                if (state->managed && lacksStates(connection, *shown.panel, asked) &&
                    shown.stateAsks++ < 3) {
                    shown.panel->applyDesktopProperties();
                    shown.settleChecks = std::max(shown.settleChecks, 2);
                }
                waiting = true;
            }
            return false;
        }
        if (state->managed) {
            // Still being taken in, or withdrawn by the manager on its way out (or iconified).
            shown.unmappedSince.reset();
            if (shown.seenMapped && shown.panel) {
                shown.panel->heldPosition_.reset();
            }
            waiting = waiting || (!shown.seenMapped && now - shown.shownAt < 5000);
            return false;
        }
        if (!shown.unmappedSince) {
            shown.unmappedSince = now;
        } else if (now - *shown.unmappedSince >= answerWithinMs && shown.tries < maxTries) {
            xcb_map_window(connection, shown.client);
            mapped = true;
            shown.unmappedSince = now;
            shown.seenMapped = false;
            ++shown.tries;
        }
        waiting = waiting || shown.tries < maxTries;
        return false;
    });
    if (mapped) {
        xcb_flush(connection);
    }
    if (waiting && !recheck_.isActive()) {
        recheck_.start();
    }
}

void PanelStacker::restackNow() {
    pending_.stop();
    if (holds_ > 0) {
        heldBack_ = true;
        return;
    }
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const xcb_window_t root = rootOf(connection);
    // Shown again (and watched as such), or gone with its window. A window shown off the screen (the board
    // drawing its pages ahead) is still withdrawn as far as the X server goes, and stays watched.
    std::erase_if(hidden_, [](const HiddenWindow& hidden) {
        return hidden.window == nullptr ||
               (hidden.window->isVisible() && !hidden.window->testAttribute(Qt::WA_DontShowOnScreen));
    });
    std::erase_if(shown_, [&](const ShownPanel& shown) {
        return (shown.panel == nullptr || !shown.panel->isVisible()) && stopWatching(shown.client);
    });
    // The windows hidden and shown a moment ago are asked about in one round trip.
    std::vector<xcb_window_t> watched;
    watched.reserve(hidden_.size() + shown_.size());
    for (const HiddenWindow& hidden : hidden_) {
        watched.push_back(hidden.client);
    }
    for (const ShownPanel& shown : shown_) {
        watched.push_back(shown.client);
    }
    std::vector<std::optional<ClientState>> states = clientStates(connection, root, watched);
    const auto firstShown = states.begin() + static_cast<std::ptrdiff_t>(hidden_.size());
    const std::vector<std::optional<ClientState>> shownStates(firstShown, states.end());
    states.erase(firstShown, states.end());
    withdrawStrays(connection, root, states);
    remapDropped(connection, root, shownStates);
    std::vector<PanelStacking::TopWindow> stack = mappedTopWindows(connection, root);
    const ManagerFacts facts = managerFacts(connection, root);
    const bool manager = facts.runs;
    std::vector<const FloatingPanel*> visible;
    std::vector<xcb_window_t> clients;
    for (const FloatingPanel* panel : panels()) {
        if (!panel->isVisible() || panel->windowHandle() == nullptr || panel->windowHandle()->handle() == nullptr) {
            continue;
        }
        visible.push_back(panel);
        clients.push_back(static_cast<xcb_window_t>(panel->windowHandle()->winId()));
    }
    const std::vector<std::optional<xcb_window_t>> tops = topsOf(connection, root, clients);
    std::vector<PanelStacking::Panel> shown;
    bool inputMoved = false;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        if (tops[i]) {
            shown.push_back({clients[i], *tops[i], visible[i]->level_, visible[i]->frontOrder_,
                             manager && !visible[i]->unmanaged_});
        }
        // A panel's input-only window stays right under it and is no panel of the plan.
        const std::optional<uint32_t> input = visible[i]->inputWindowNumber();
        if (!input) {
            continue;
        }
        const auto at = std::find_if(stack.begin(), stack.end(),
                                     [&](const PanelStacking::TopWindow& window) { return window.id == *input; });
        const auto above = at != stack.end() ? std::next(at) : stack.end();
        if (tops[i] && (above == stack.end() || above->id != *tops[i])) {
            const uint32_t values[] = {*tops[i], XCB_STACK_MODE_BELOW};
            xcb_configure_window(connection, *input, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
            inputMoved = true;
        }
        if (at != stack.end()) {
            stack.erase(at);
        }
    }
    if (inputMoved) {
        xcb_flush(connection);
    }

    // A manager that takes _NET_RESTACK_WINDOW places a window next to a sibling in one request; others
    // (xfwm4) take a configure request on the client and only raise it.
    const xcb_atom_t restackWindow = manager ? atom(connection, "_NET_RESTACK_WINDOW") : xcb_atom_t{XCB_ATOM_NONE};
    const bool restackMessage =
        manager && std::find(facts.supported.begin(), facts.supported.end(), restackWindow) != facts.supported.end();
    std::vector<PanelStacking::Move> moves = PanelStacking::plan(stack, shown, restackMessage);
    if (moves.empty()) {
        return;
    }
    // Unmanaged panels are placed by the server itself, and nobody refuses that: they go back at once, also
    // while the manager's answer waits. A manager that restacks its windows in one sweep (xfwm4, at each map,
    // raise or focus change, our own requests included) packs its frames together and so pushes an unmanaged
    // panel that stood between them under all of them, the desktop's window too: a drawing put back only
    // after the pause would be gone from the screen meanwhile, or for good while the manager keeps answering.
    // Where they stand is left out of the order that the manager was asked about.
    const bool managedMoves =
        std::any_of(moves.begin(), moves.end(), [](const PanelStacking::Move& move) { return move.panel->managed; });
    if (managedMoves) {
        std::size_t order = 0;
        for (const PanelStacking::TopWindow& window : stack) {
            const bool unmanagedPanel = std::any_of(shown.begin(), shown.end(), [&](const PanelStacking::Panel& p) {
                return !p.managed && p.top == window.id;
            });
            if (!unmanagedPanel) {
                order = order * 1000003u ^ std::hash<uint32_t>{}(window.id);
            }
        }
        if (mendings_.waits(order, clock_.elapsed(), manager)) {
            if (!retry_.isActive()) {
                retry_.start();
            }
            std::erase_if(moves, [](const PanelStacking::Move& move) { return move.panel->managed; });
        }
    }
    // Planned with the manager's moves done; while those wait, one can already stand where it is sent, and a
    // request for that would only bring another check. Followed through the order as the requests change it.
    std::vector<uint32_t> order;
    order.reserve(stack.size());
    for (const PanelStacking::TopWindow& window : stack) {
        order.push_back(window.id);
    }
    std::erase_if(moves, [&order](const PanelStacking::Move& move) {
        if (move.panel->managed) {
            return false;
        }
        const auto at = std::find(order.begin(), order.end(), move.panel->top);
        const auto sibling = std::find(order.begin(), order.end(), move.sibling);
        if (at == order.end() || sibling == order.end()) {
            return false;
        }
        if (move.below ? std::next(at) == sibling : std::next(sibling) == at) {
            return true;
        }
        const uint32_t top = *at;
        order.erase(at);
        const auto place = std::find(order.begin(), order.end(), move.sibling);
        order.insert(move.below ? place : std::next(place), top);
        return false;
    });
    for (const PanelStacking::Move& move : moves) {
        const uint32_t mode = move.below ? uint32_t{XCB_STACK_MODE_BELOW} : uint32_t{XCB_STACK_MODE_ABOVE};
        if (!move.panel->managed) {
            const uint32_t values[] = {move.sibling, mode};
            xcb_configure_window(connection, move.panel->top, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
        } else if (!restackMessage) {
            const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(connection, move.panel->client, XCB_CONFIG_WINDOW_STACK_MODE, values);
        } else {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = move.panel->client;
            message.type = restackWindow;
            message.data.data32[0] = 2; // on behalf of the user, as a pager would
            message.data.data32[1] = move.sibling;
            message.data.data32[2] = mode;
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        }
    }
    xcb_flush(connection);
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

    // The window's own property, which the window manager reads when the window is mapped. A withdrawn window's
    // states are its client's alone, so they are written whole without asking for them: the toolkit adds its own
    // as it maps the window. A mapped window's are the manager's, which may have added some of its own.
    if (!isVisible()) {
        std::vector<xcb_atom_t> states;
        for (const auto& [name, on] : wanted) {
            if (on) {
                states.push_back(name);
            }
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.data());
    } else {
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
    }

    // For a mapped window, the requests a running window manager acts on.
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
