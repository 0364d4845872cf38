#include "platform/desktop/FloatingPanel.h"

#include "TestSupport.h"

#include <QEvent>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Showing the first window makes Qt's accessibility bridge join the session bus, and the program keeps the bus
// it found then; the workspace checks of this program start a private bus first, so this file, named to link
// after theirs, runs after them.

namespace zelvo {

namespace {

// What another program sees of our windows, through its own X connection.
class Observer {
public:
    Observer() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Observer() { xcb_disconnect(connection_); }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    std::vector<uint32_t> property(uint32_t window, const char* name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 64), nullptr);
        std::vector<uint32_t> values;
        if (reply != nullptr && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // The root's children from bottom to top.
    std::vector<uint32_t> stacking() {
        auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        const auto* children = xcb_query_tree_children(reply);
        std::vector<uint32_t> order(children, children + xcb_query_tree_children_length(reply));
        std::free(reply);
        return order;
    }

    // Whether the window's input region is empty (clicks pass through).
    bool inputIsEmpty(uint32_t window) {
        auto* reply = xcb_shape_get_rectangles_reply(
            connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_INPUT), nullptr);
        const bool empty = reply != nullptr && xcb_shape_get_rectangles_rectangles_length(reply) == 0;
        std::free(reply);
        return empty;
    }

    // Stands for a window manager as EWMH has it announce itself: a check window that names itself, named by
    // the root. Only the announcement: no window is managed.
    uint32_t announceManager() {
        const xcb_window_t check = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, check, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const xcb_window_t window : {check, root_}) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_SUPPORTING_WM_CHECK"),
                                XCB_ATOM_WINDOW, 32, 1, &check);
        }
        xcb_flush(connection_);
        return check;
    }

    // Stands for a compositing manager: a window of its own holds the first screen's compositing selection.
    uint32_t takeCompositing() {
        const xcb_window_t owner = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, owner, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        xcb_flush(connection_);
        return owner;
    }

    void destroy(uint32_t window) {
        xcb_destroy_window(connection_, window);
        xcb_flush(connection_);
    }

    // What a manager tells a client it has moved, here of a place the window is not at.
    void tellConfigured(uint32_t window, int16_t x, int16_t y, uint16_t width, uint16_t height) {
        xcb_configure_notify_event_t event{};
        event.response_type = XCB_CONFIGURE_NOTIFY;
        event.event = window;
        event.window = window;
        event.x = x;
        event.y = y;
        event.width = width;
        event.height = height;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void forgetManager() {
        xcb_delete_property(connection_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

bool below(const std::vector<uint32_t>& order, uint32_t lower, uint32_t upper) {
    const auto a = std::find(order.begin(), order.end(), lower);
    const auto b = std::find(order.begin(), order.end(), upper);
    return a != order.end() && b != order.end() && a < b;
}

} // namespace

TEST(FloatingPanelIntegrationTest, DesktopPropertiesAreSetBeforeAndAfterShowing) {
    FloatingPanel panel;
    panel.setFrame(Rect(100, 100, 200, 120));
    Observer observer;
    const uint32_t window = panel.windowNumber();
    QGuiApplication::sync();
    EXPECT_EQ(observer.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<uint32_t>{0xFFFFFFFF});

    panel.orderFront();
    QGuiApplication::sync();
    const auto states = observer.property(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY",
                             "_NET_WM_STATE_ABOVE"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), observer.atom(name)), states.end()) << name;
    }
    EXPECT_EQ(observer.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<uint32_t>{0xFFFFFFFF});

    panel.setOnAllDesktops(false);
    QGuiApplication::sync();
    EXPECT_TRUE(observer.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL).empty());
}

TEST(FloatingPanelIntegrationTest, PanelsStackByLevel) {
    FloatingPanel status(FloatingPanel::statusLevel);
    FloatingPanel bubble(FloatingPanel::floatingLevel);
    FloatingPanel other(FloatingPanel::floatingLevel);
    for (FloatingPanel* panel : {&status, &bubble, &other}) {
        panel->setFrame(Rect(300, 300, 100, 100));
    }
    status.orderFront();
    bubble.orderFront();
    other.orderFront();
    QGuiApplication::sync();
    Observer observer;
    auto order = observer.stacking();
    EXPECT_TRUE(below(order, bubble.windowNumber(), other.windowNumber()));
    EXPECT_TRUE(below(order, other.windowNumber(), status.windowNumber()));

    bubble.orderFront(); // the front of its level, still under the higher level
    QGuiApplication::sync();
    order = observer.stacking();
    EXPECT_TRUE(below(order, other.windowNumber(), bubble.windowNumber()));
    EXPECT_TRUE(below(order, bubble.windowNumber(), status.windowNumber()));

    status.setLevel(FloatingPanel::normalLevel);
    QGuiApplication::sync();
    order = observer.stacking();
    EXPECT_TRUE(below(order, status.windowNumber(), other.windowNumber()));
}

// Panels shown on separate turns of the event loop while a hold lives (a recording's start) are put in order
// when it ends, though the last one shown went up over the others.
TEST(FloatingPanelIntegrationTest, PanelsShownDuringAHoldAreStackedWhenItEnds) {
    FloatingPanel status(FloatingPanel::statusLevel);
    FloatingPanel bubble(FloatingPanel::floatingLevel);
    for (FloatingPanel* panel : {&status, &bubble}) {
        panel->setFrame(Rect(300, 600, 100, 100));
    }
    Observer observer;
    {
        const FloatingPanel::StackingHold holding;
        status.orderFront();
        test::pump(std::chrono::milliseconds(50));
        bubble.orderFront();
        test::pump(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(test::waitUntil([&] { return below(observer.stacking(), bubble.windowNumber(), status.windowNumber()); },
                                std::chrono::seconds(10)));
}

// A panel that belongs to another (the bubble's strip) stays above it when the owner is brought front, and
// an ordinary window raised over the panels goes back under them.
TEST(FloatingPanelIntegrationTest, OwnedPanelsStayAboveTheirOwnerAndPanelsAboveOrdinaryWindows) {
    FloatingPanel bubble;
    FloatingPanel strip;
    FloatingPanel other;
    strip.setOwner(&bubble);
    for (FloatingPanel* panel : {&bubble, &strip, &other}) {
        panel->setFrame(Rect(700, 300, 100, 100));
        panel->orderFront();
    }
    bubble.orderFront();
    QGuiApplication::sync();
    Observer observer;
    auto order = observer.stacking();
    EXPECT_TRUE(below(order, other.windowNumber(), bubble.windowNumber()));
    EXPECT_TRUE(below(order, bubble.windowNumber(), strip.windowNumber()));

    QWidget ordinary(nullptr, Qt::Window | Qt::FramelessWindowHint);
    ordinary.setGeometry(650, 250, 300, 300);
    ordinary.show();
    ordinary.raise();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            order = observer.stacking();
            return below(order, static_cast<uint32_t>(ordinary.winId()), other.windowNumber());
        },
        std::chrono::seconds(10)));
}

// Whether a manager runs is remembered between shows: a manager that comes, and one whose check window goes,
// are still seen.
TEST(FloatingPanelIntegrationTest, AManagerThatComesOrGoesIsSeen) {
    FloatingPanel panel;
    panel.setFrame(Rect(900, 500, 100, 100));
    panel.orderFront();
    QGuiApplication::sync();
    // Without a manager every panel counts as carrying its states; with one, a panel it has not taken in
    // (this one, since the stand-in takes nothing in) carries none yet.
    const auto managerSeen = [&] { return !FloatingPanel::carriesStates(panel, {"_NET_WM_STATE_ABOVE"}).has_value(); };
    ASSERT_FALSE(managerSeen());

    Observer observer;
    const uint32_t check = observer.announceManager();
    EXPECT_TRUE(test::waitUntil(managerSeen, std::chrono::seconds(10))) << "a manager that came";

    observer.destroy(check);
    EXPECT_TRUE(test::waitUntil([&] { return !managerSeen(); }, std::chrono::seconds(10))) << "its check window went";

    observer.forgetManager();
}

// A manager that takes a panel into a frame it places afterwards can leave the toolkit with the frame's first
// place for a while; what the recording draws in the panel's place follows the server meanwhile. The panel's
// own correction follows within the same turn of the event loop, so each place is read as the toolkit moves it.
TEST(FloatingPanelIntegrationTest, ThePlaceOnScreenIsTheServersWhileTheToolkitLagsAMap) {
    Observer observer;
    const uint32_t check = observer.announceManager();
    FloatingPanel other;
    other.setFrame(Rect(900, 500, 100, 100));
    other.orderFront();
    ASSERT_TRUE(test::waitUntil([&] { return !FloatingPanel::carriesStates(other, {"_NET_WM_STATE_ABOVE"}).has_value(); },
                                std::chrono::seconds(10)));

    FloatingPanel panel;
    const Rect placed(400, 300, 120, 120);
    panel.setFrame(placed);
    struct Moves : QObject {
        FloatingPanel* panel = nullptr;
        std::vector<std::pair<Rect, Rect>> seen; // the toolkit's place and the place on screen, at each move
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Move) {
                seen.emplace_back(panel->frame(), panel->frameOnScreen());
            }
            return false;
        }
    } moves;
    moves.panel = &panel;
    panel.installEventFilter(&moves);
    panel.orderFront();
    test::pump(std::chrono::milliseconds(150));
    const auto misled = [&] {
        return std::any_of(moves.seen.begin(), moves.seen.end(), [&](const auto& seen) { return seen.first != placed; });
    };
    ASSERT_TRUE(test::waitUntil([&] {
        observer.tellConfigured(panel.windowNumber(), 20, 20, 120, 120);
        return test::waitUntil(misled, std::chrono::milliseconds(100));
    }));
    for (const auto& [toolkit, onScreen] : moves.seen) {
        EXPECT_EQ(onScreen, placed);
    }
    EXPECT_TRUE(test::waitUntil([&] { return panel.frame() == placed; }, std::chrono::seconds(10)));
    EXPECT_EQ(panel.frameOnScreen(), placed);
    panel.removeEventFilter(&moves);

    observer.destroy(check);
    observer.forgetManager();
}

TEST(FloatingPanelIntegrationTest, ACompositorThatComesOrGoesIsSeen) {
    if (FloatingPanel::translucencyShows()) {
        GTEST_SKIP() << "a compositor runs here";
    }
    Observer observer;
    const uint32_t owner = observer.takeCompositing();
    EXPECT_TRUE(test::waitUntil([] { return FloatingPanel::translucencyShows(); }, std::chrono::seconds(10)))
        << "a compositor that came";
    observer.destroy(owner);
    EXPECT_TRUE(test::waitUntil([] { return !FloatingPanel::translucencyShows(); }, std::chrono::seconds(10)))
        << "its selection went with its window";
}

TEST(FloatingPanelIntegrationTest, ClickThroughEmptiesTheInputRegion) {
    FloatingPanel panel;
    panel.setFrame(Rect(500, 500, 100, 100));
    panel.orderFront();
    const uint32_t window = panel.windowNumber();
    QGuiApplication::sync();
    Observer observer;
    EXPECT_FALSE(observer.inputIsEmpty(window));
    panel.setIgnoresMouseEvents(true);
    QGuiApplication::sync();
    EXPECT_TRUE(observer.inputIsEmpty(window));
    EXPECT_EQ(panel.windowNumber(), window);
    panel.setIgnoresMouseEvents(false);
    QGuiApplication::sync();
    EXPECT_FALSE(observer.inputIsEmpty(window));
}

} // namespace zelvo
