// The floating windows as a teacher meets them, with or without a window manager (the harness's --wm).
#include "AwaitTask.h"
#include "ControlBarFixture.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/WelcomeWindow.h"
#include "cameras/BubbleControls.h"
#include "cameras/BubbleController.h"
#include "cameras/PhoneWindowController.h"
#include "cameras/SecondCamera.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "classkit/RecorderServices.h"
#include "library/LibraryWindow.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "presenter/BarDevices.h"
#include "presenter/ControlBar.h"
#include "presenter/ControlBarView.h"
#include "presenter/Countdown.h"
#include "presenter/DrawingView.h"
#include "presenter/PresenterWindow.h"
#include "presenter/RegionPicker.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "settings/Prefs.h"
#include "settings/SetAsideFiles.h"
#include "setup/BubbleRefresh.h"
#include "setup/NameTagSetup.h"
#include "setup/SetupPanel.h"
#include "setup/SetupView.h"
#include "theme/StyledButton.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace zelvo {
namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
    return {reply, &std::free};
}

// A profile name of its own for each board: the web engine lets go of a deleted board's storage only
// some time later.
QString freshProfile() {
    static int made = 0;
    return QStringLiteral("prueba-pizarra-%1").arg(++made);
}

// Another client of the X server: reads back the stacking and stands for another application.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }

    // The root's children from bottom to top.
    std::vector<uint32_t> stacking() {
        auto tree = owned(xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), root_), nullptr));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    // The root's child that holds the window (the manager's frame, or the window itself).
    uint32_t topOf(uint32_t window) {
        for (;;) {
            auto tree = owned(xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), window), nullptr));
            if (!tree || tree->parent == root_) {
                return window;
            }
            window = tree->parent;
        }
    }

    xcb_atom_t atom(const char* name) {
        auto r = owned(xcb_intern_atom_reply(
            connection_.get(), xcb_intern_atom(connection_.get(), 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A property of 32-bit values (atoms, windows, cardinals).
    std::vector<uint32_t> property(uint32_t window, const char* name) {
        auto r = owned(xcb_get_property_reply(
            connection_.get(), xcb_get_property(connection_.get(), 0, window, atom(name), XCB_ATOM_ANY, 0, 64),
            nullptr));
        if (!r || r->format != 32) {
            return {};
        }
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return {data, data + xcb_get_property_value_length(r.get()) / 4};
    }

    bool has(uint32_t window, const char* name, const char* value) {
        const std::vector<uint32_t> values = property(window, name);
        return std::find(values.begin(), values.end(), atom(value)) != values.end();
    }

    bool overrideRedirect(uint32_t window) {
        auto attributes = owned(xcb_get_window_attributes_reply(
            connection_.get(), xcb_get_window_attributes(connection_.get(), window), nullptr));
        return attributes && attributes->override_redirect != 0;
    }

    // A window's rectangle on the screen, in pixels.
    std::optional<QRect> rectOf(uint32_t window) {
        auto geometry = owned(xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), window),
                                                     nullptr));
        auto translated = owned(xcb_translate_coordinates_reply(
            connection_.get(), xcb_translate_coordinates(connection_.get(), window, root_, 0, 0), nullptr));
        if (!geometry || !translated) {
            return std::nullopt;
        }
        return QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
    }

    // What the teacher sees of a window: the window itself, undecorated (a manager's frame, if any, adds
    // nothing around it), and all of it on the screen.
    ::testing::AssertionResult undecoratedOnScreen(uint32_t window) {
        const std::optional<QRect> own = rectOf(window);
        const std::optional<QRect> held = rectOf(topOf(window));
        if (!own || !held) {
            return ::testing::AssertionFailure() << "no such window";
        }
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (*held != *own) {
            return ::testing::AssertionFailure() << "framed: " << qPrintable(describe(*held)) << " around "
                                                 << qPrintable(describe(*own));
        }
        if (!screen.contains(*own)) {
            return ::testing::AssertionFailure() << qPrintable(describe(*own)) << " not within the screen";
        }
        return ::testing::AssertionSuccess();
    }

    static QString describe(const QRect& r) {
        return QStringLiteral("%1×%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    }

    // The window that has the keyboard focus.
    uint32_t focus() {
        auto r = owned(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
        return r ? r->focus : uint32_t{XCB_WINDOW_NONE};
    }

    // Whether `lower` is stacked under `upper`, compared by the windows that hold them.
    bool below(uint32_t lower, uint32_t upper) {
        const std::vector<uint32_t> order = stacking();
        const auto a = std::find(order.begin(), order.end(), topOf(lower));
        const auto b = std::find(order.begin(), order.end(), topOf(upper));
        return a != order.end() && b != order.end() && a < b;
    }

    std::string atomName(uint32_t atom) {
        auto r = owned(xcb_get_atom_name_reply(connection_.get(), xcb_get_atom_name(connection_.get(), atom), nullptr));
        return r ? std::string(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())) : std::string();
    }

    // What a failure needs to be understood: each window's place among the root's children, whether it is
    // mapped, held by the manager (framed or with WM_STATE) or override-redirect.
    std::string describe(const std::vector<std::pair<const char*, uint32_t>>& windows) {
        const std::vector<uint32_t> order = stacking();
        std::string text;
        for (const auto& [name, window] : windows) {
            const uint32_t top = topOf(window);
            const auto at = std::find(order.begin(), order.end(), top) - order.begin();
            auto attributes = owned(xcb_get_window_attributes_reply(
                connection_.get(), xcb_get_window_attributes(connection_.get(), window), nullptr));
            const std::vector<uint32_t> state = property(window, "WM_STATE");
            text += std::string(name) + ": place " + std::to_string(at) + "/" + std::to_string(order.size()) +
                    (top != window ? " framed" : "") +
                    (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE ? " viewable" : " unmapped") +
                    (attributes && attributes->override_redirect != 0 ? " override-redirect" : "") +
                    (state.empty() ? " no-WM_STATE" : " WM_STATE=" + std::to_string(state.front()));
            for (const uint32_t netState : property(window, "_NET_WM_STATE")) {
                text += " " + atomName(netState);
            }
            text += "\n";
        }
        return text;
    }

    // The other mapped children of the root, with their place and name, from the lowest of `ours` up: what may
    // stand between our panels.
    std::string describeOthers(const std::vector<uint32_t>& ours) {
        const std::vector<uint32_t> order = stacking();
        std::vector<uint32_t> tops;
        for (const uint32_t window : ours) {
            tops.push_back(topOf(window));
        }
        std::size_t lowest = order.size();
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (std::find(tops.begin(), tops.end(), order[i]) != tops.end()) {
                lowest = std::min(lowest, i);
            }
        }
        std::string text;
        for (std::size_t i = lowest; i < order.size(); ++i) {
            if (std::find(tops.begin(), tops.end(), order[i]) != tops.end()) {
                continue;
            }
            auto attributes = owned(xcb_get_window_attributes_reply(
                connection_.get(), xcb_get_window_attributes(connection_.get(), order[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
            // A frame carries no name: its first child, the client, does.
            uint32_t named = order[i];
            auto tree = owned(xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), named), nullptr));
            if (tree && xcb_query_tree_children_length(tree.get()) > 0) {
                named = xcb_query_tree_children(tree.get())[0];
            }
            auto name = owned(xcb_get_property_reply(
                connection_.get(),
                xcb_get_property(connection_.get(), 0, named, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64),
                nullptr));
            const std::string title =
                name ? std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                   static_cast<std::size_t>(xcb_get_property_value_length(name.get())))
                     : std::string();
            text += "other: place " + std::to_string(i) + "/" + std::to_string(order.size()) +
                    (attributes->override_redirect != 0 ? " override-redirect" : "") + " \"" + title + "\"\n";
        }
        return text;
    }

    // A plain window of this client that records the button presses it gets; a full-screen one asks the manager
    // for that state, as a slideshow does.
    uint32_t openWindow(int x, int y, int width, int height, bool fullScreen = false) {
        const xcb_window_t window = xcb_generate_id(connection_.get());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        // Placed by the program (USPosition, USSize), so a manager keeps it where it was asked to be.
        uint32_t hints[18] = {1u | 2u, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                              static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (fullScreen) {
            const xcb_atom_t state = atom("_NET_WM_STATE_FULLSCREEN");
            xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, &state);
        }
        xcb_map_window(connection_.get(), window);
        xcb_flush(connection_.get());
        return window;
    }

    void closeWindow(uint32_t window) {
        xcb_destroy_window(connection_.get(), window);
        xcb_flush(connection_.get());
    }

    // Asks the manager to take one of this client's windows out of full screen, as a slideshow's Esc does.
    void leaveFullScreen(uint32_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_WM_STATE");
        message.data.data32[0] = 0; // remove
        message.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        message.data.data32[3] = 1;
        xcb_send_event(connection_.get(), 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_.get());
    }

    // What the screen shows along a rectangle of it, as 0xRRGGBB values row by row.
    std::vector<uint32_t> screenPixels(const QRect& area) {
        auto image = owned(xcb_get_image_reply(
            connection_.get(),
            xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4) {
            return {};
        }
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        std::vector<uint32_t> pixels(data, data + area.width() * area.height());
        for (uint32_t& pixel : pixels) {
            pixel &= 0xFFFFFFu;
        }
        return pixels;
    }

    // The window's bounding shape, in its own pixels.
    std::vector<QRect> shape(uint32_t window) {
        auto r = owned(xcb_shape_get_rectangles_reply(
            connection_.get(), xcb_shape_get_rectangles(connection_.get(), window, XCB_SHAPE_SK_BOUNDING), nullptr));
        std::vector<QRect> rects;
        if (r) {
            const xcb_rectangle_t* data = xcb_shape_get_rectangles_rectangles(r.get());
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.get()); ++i) {
                rects.emplace_back(data[i].x, data[i].y, data[i].width, data[i].height);
            }
        }
        return rects;
    }

    bool compositorRuns() {
        auto r = owned(xcb_get_selection_owner_reply(
            connection_.get(), xcb_get_selection_owner(connection_.get(), atom("_NET_WM_CM_S0")), nullptr));
        return r && r->owner != XCB_WINDOW_NONE;
    }

    // A taskbar along the bottom of the screen, as desktops have: a dock that reserves its strip of the screen.
    uint32_t openTaskbar(int height) {
        const xcb_setup_t* setup = xcb_get_setup(connection_.get());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        const int width = screen->width_in_pixels;
        const int top = screen->height_in_pixels - height;
        const xcb_window_t window = xcb_generate_id(connection_.get());
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, root_, 0, static_cast<int16_t>(top),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each.
        const uint32_t strut[12] = {0, 0, 0, static_cast<uint32_t>(height), 0, 0, 0, 0, 0, 0,
                                    0, static_cast<uint32_t>(width - 1)};
        xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, strut);
        xcb_map_window(connection_.get(), window);
        xcb_flush(connection_.get());
        return window;
    }

    // The centre of one of this client's windows on the screen, once it is mapped (a manager may place it).
    std::optional<QPoint> centreOnScreen(uint32_t window) {
        auto attributes = owned(xcb_get_window_attributes_reply(
            connection_.get(), xcb_get_window_attributes(connection_.get(), window), nullptr));
        auto geometry = owned(xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), window),
                                                     nullptr));
        auto translated = owned(xcb_translate_coordinates_reply(
            connection_.get(), xcb_translate_coordinates(connection_.get(), window, root_, 0, 0), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !translated) {
            return std::nullopt;
        }
        return QPoint(translated->dst_x + geometry->width / 2, translated->dst_y + geometry->height / 2);
    }

    // Counts changes of the root children's stacking from now on.
    void watchStacking() {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_.get(), root_, XCB_CW_EVENT_MASK, &mask);
        const std::vector<uint32_t> order = stacking();
        for (std::size_t i = 0; i < order.size(); ++i) {
            above_[order[i]] = i == 0 ? uint32_t{XCB_WINDOW_NONE} : order[i - 1];
        }
    }

    // Reads the events that arrived: returns the stacking changes among them and keeps the button presses.
    int drain() {
        int restacks = 0;
        while (auto event = owned(xcb_poll_for_event(connection_.get()))) {
            switch (event->response_type & 0x7F) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
                if (configure->event == root_) {
                    auto& above = above_[configure->window];
                    restacks += above != configure->above_sibling ? 1 : 0;
                    above = configure->above_sibling;
                }
                break;
            }
            case XCB_CIRCULATE_NOTIFY:
                ++restacks;
                break;
            case XCB_BUTTON_PRESS:
                ++presses;
                break;
            default:
                break;
            }
        }
        return restacks;
    }

    int presses = 0;

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t root_ = 0;
    std::map<uint32_t, uint32_t> above_;
};

void xdotool(const QStringList& arguments) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0); }

void clickAt(QPoint point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Presses the left button at one point, moves through the middle to another and lets go there.
void drag(QPoint from, QPoint to) {
    const QPoint middle = (from + to) / 2;
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
             QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("mousemove"),
             QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Runs its function when the scope ends, also after a failed assertion.
struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
};

// The board's server on a port no other test run holds.
bool serveBoardOnAFreePort() {
    QTcpServer freePort;
    if (!freePort.listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    UserDefaults::standard().set(DoduzezLauncher::portKey, static_cast<qint64>(freePort.serverPort()));
    return true;
}

QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

bool exposed(const QWidget* widget) {
    return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
}

class FloatingWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
        RecorderLink::setShared(&recorder);
        Prefs::shared().mode = RecordMode::screenCam;
        Prefs::shared().bubbleSize = BubbleSize::m;
        BarDevices::shared().cameraHasVideo = true;
        screen = Screens::main().value();
    }
    void TearDown() override {
        ScreenDrawing::teardown();
        ControlBar::hide();
        BubbleController::shared().hide();
        test::pump(200ms);
        RecorderLink::setShared(nullptr);
        UserDefaults::setStandardFile(std::nullopt);
    }

    // The bubble, its centre at a point of the screen (in Qt's coordinates).
    FloatingPanel& showBubble(QPoint centre) {
        BubbleController& bubble = BubbleController::shared();
        bubble.show();
        FloatingPanel& panel = bubble.panel();
        QRect frame = panel.geometry();
        frame.moveCenter(centre);
        panel.setGeometry(frame);
        return panel;
    }

    // Drawing with the pen on the test's screen, the panels prepared as at a recording's start.
    ScreenDrawing& startPenDrawing() {
        ScreenDrawing& drawing = ScreenDrawing::shared();
        drawing.tool = ScreenDrawing::Tool::pen;
        ScreenDrawing::prepare(screen);
        ScreenDrawing::parkPrepared();
        drawing.startDrawing();
        return drawing;
    }

    test::TempDir dir;
    test::FakeRecorder recorder;
    Screen screen;
};

// Drawing strokes, clicking the bubble (which a manager raises) and clicking the bar: the overlay of the
// drawing stays under the palette, the bubble and the bar, and the bar's "Terminar" gets its click.
TEST_F(FloatingWindowsTest, DrawingOverlayStaysUnderThePanelsAfterStrokesAndClicks) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    FloatingPanel& bubble = showBubble(QPoint(available.left() + 400, available.center().y()));
    ScreenDrawing::shared().bubblesToFront = [] { BubbleController::shared().bringToFront(); };
    ScreenDrawing& drawing = startPenDrawing();
    FloatingPanel* overlay = drawing.overlay();
    FloatingPanel* palette = drawing.palette();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar) && exposed(&bubble) && exposed(overlay) && exposed(palette); },
                                15s));
    OtherClient x;
    EXPECT_TRUE(x.overrideRedirect(overlay->windowNumber())) << "the manager never frames the overlay";
    EXPECT_EQ(x.topOf(overlay->windowNumber()), overlay->windowNumber());

    const QPoint from(available.center().x() + 200, available.center().y() - 150);
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
             QString::number(from.x() + 150), QString::number(from.y() + 40), QStringLiteral("mousemove"),
             QString::number(from.x() + 300), QString::number(from.y() + 80), QStringLiteral("mouseup"),
             QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([&] { return !drawing.canvas()->strokes().empty(); }, 10s)) << "the stroke is drawn";
    clickAt(centreOf(&bubble));
    clickAt(from + QPoint(0, 200)); // a second stroke, a dot
    const auto inOrder = [&] {
        return x.below(overlay->windowNumber(), bubble.windowNumber()) &&
               x.below(overlay->windowNumber(), palette->windowNumber()) &&
               x.below(overlay->windowNumber(), bar->windowNumber()) &&
               x.below(bubble.windowNumber(), bar->windowNumber());
    };
    const auto windows = [&] {
        return x.describe({{"overlay", overlay->windowNumber()},
                           {"bubble", bubble.windowNumber()},
                           {"bar", bar->windowNumber()},
                           {"palette", palette->windowNumber()}});
    };
    EXPECT_TRUE(test::waitUntil(inOrder, 10s)) << "overlay < bubble < bar, overlay < palette\n" << windows();
    test::pump(300ms);
    EXPECT_TRUE(x.below(overlay->windowNumber(), bubble.windowNumber()));
    EXPECT_TRUE(x.below(overlay->windowNumber(), palette->windowNumber()));
    EXPECT_TRUE(x.below(overlay->windowNumber(), bar->windowNumber()));
    EXPECT_TRUE(x.below(bubble.windowNumber(), bar->windowNumber()));

    // The palette's undo button and the bar's end button take their clicks.
    const std::size_t strokes = drawing.canvas()->strokes().size();
    QAbstractButton* undo = nullptr;
    for (QAbstractButton* button : palette->findChildren<QAbstractButton*>()) {
        undo = button->toolTip().startsWith(QStringLiteral("Deshacer")) ? button : undo;
    }
    ASSERT_NE(undo, nullptr);
    clickAt(centreOf(undo));
    EXPECT_TRUE(test::waitUntil([&] { return drawing.canvas()->strokes().size() == strokes - 1; }, 10s));
    clickAt(centreOf(ControlBar::shared().view()->endButton()));
    EXPECT_TRUE(test::waitUntil([&] { return recorder.calls.contains(QStringLiteral("stop")); }, 10s));
    EXPECT_EQ(drawing.canvas()->strokes().size(), strokes - 1) << "no click reached the overlay";
}

// While drawing over another application, the teacher sees that application (not black, with or without a
// compositor) with the strokes on it; a stroke drawn over it is taken by the overlay, not by the application,
// and the palette still takes its clicks. Without a compositor the overlay is shaped like what it paints and an
// input-only window right under it takes the pen elsewhere.
TEST_F(FloatingWindowsTest, WhileDrawingTheScreenBehindShowsAndThePenWorksEverywhere) {
    constexpr uint32_t white = 0xFFFFFF;
    OtherClient other;
    const uint32_t window = other.openWindow(200, 200, 500, 300);
    std::optional<QPoint> centre;
    ASSERT_TRUE(test::waitUntil([&] { return (centre = other.centreOnScreen(window)).has_value(); }, 10s));

    ScreenDrawing& drawing = startPenDrawing();
    FloatingPanel* overlay = drawing.overlay();
    FloatingPanel* palette = drawing.palette();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(overlay) && exposed(palette); }, 15s));
    OtherClient x;
    ASSERT_TRUE(test::waitUntil([&] { return x.below(window, overlay->windowNumber()); }, 10s));
    const QRect away(*centre + QPoint(0, 100), QSize(1, 1));
    const auto showsBehind = [&] { return x.screenPixels(away) == std::vector<uint32_t>{white}; };
    EXPECT_TRUE(test::waitUntil(showsBehind, 10s)) << "away from any stroke the screen shows "
                                                   << ::testing::PrintToString(x.screenPixels(away));

    const std::optional<uint32_t> input = overlay->inputWindowNumber();
    if (x.compositorRuns()) {
        EXPECT_FALSE(input) << "a compositor shows the overlay's see-through pixels as they are";
    } else {
        ASSERT_TRUE(input) << "an input-only window takes the pen where nothing is drawn";
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const std::vector<uint32_t> order = x.stacking();
                const auto at = std::find(order.begin(), order.end(), *input);
                return at != order.end() && std::next(at) != order.end() && *std::next(at) == overlay->windowNumber();
            },
            10s))
            << "right under the overlay";
        EXPECT_TRUE(test::waitUntil([&] { return x.below(*input, palette->windowNumber()); }, 10s))
            << "and so under the palette, once the panels are in their order";
    }

    drag(*centre - QPoint(150, 0), *centre + QPoint(150, 0));
    ASSERT_TRUE(test::waitUntil([&] { return drawing.canvas()->strokes().size() == 1; }, 10s)) << "the stroke is drawn";
    const QRect onStroke(*centre, QSize(1, 1));
    EXPECT_TRUE(test::waitUntil([&] { return x.screenPixels(onStroke) != std::vector<uint32_t>{white}; }, 10s))
        << "the stroke shows";
    EXPECT_TRUE(showsBehind()) << "and only the stroke";
    other.drain();
    EXPECT_EQ(other.presses, 0) << "the application under the overlay gets no press while drawing";

    QAbstractButton* undo = nullptr;
    for (QAbstractButton* button : palette->findChildren<QAbstractButton*>()) {
        undo = button->toolTip().startsWith(QStringLiteral("Deshacer")) ? button : undo;
    }
    ASSERT_NE(undo, nullptr);
    clickAt(centreOf(undo));
    EXPECT_TRUE(test::waitUntil([&] { return drawing.canvas()->strokes().empty(); }, 10s)) << "the palette's undo";
    EXPECT_TRUE(test::waitUntil([&] { return x.screenPixels(onStroke) == std::vector<uint32_t>{white}; }, 10s))
        << "the stroke is gone from the screen";

    drawing.finishDrawing();
    EXPECT_FALSE(overlay->inputWindowNumber()) << "the mouse goes back to the applications";
    other.drain();
    EXPECT_EQ(other.presses, 0);
}

// The bar's right-click menu opens (with or without a manager), and the scene menu opens above the bar, where it
// fits, without covering it.
TEST_F(FloatingWindowsTest, BarMenusOpenWhereTheyFit) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    OtherClient x;
    // A manager may still move the bar it has just taken in: clicks go where the toolkit knows it to be.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QRect> shown = x.rectOf(bar->windowNumber());
            return exposed(bar) && shown && shown->topLeft() == bar->mapToGlobal(QPoint(0, 0));
        },
        10s));
    ControlBarView* view = ControlBar::shared().view();
    QWidget* zone = view->findChild<QWidget*>(QStringLiteral("zone"));
    ASSERT_NE(zone, nullptr);
    const QPoint at = centreOf(zone);
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    QWidget* menu = nullptr;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            menu = QApplication::activePopupWidget();
            return menu != nullptr && exposed(menu);
        },
        10s))
        << "the zone menu opens on a right click";
    if (menu != nullptr) {
        menu->close();
    }
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 10s));

    QWidget* scene = view->findChild<QWidget*>(QStringLiteral("scene"));
    ASSERT_NE(scene, nullptr);
    clickAt(centreOf(scene));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            menu = QApplication::activePopupWidget();
            return menu != nullptr && exposed(menu);
        },
        10s));
    const QRect barFrame = bar->geometry();
    EXPECT_LE(menu->geometry().bottom(), barFrame.top()) << "the scene menu does not cover the bar";
    menu->close();
}

// While recording with the spotlight-style click-through overlay up, a click lands in the application below it.
TEST_F(FloatingWindowsTest, ClicksPassThroughTheOverlayToAnotherApplication) {
    OtherClient other;
    const uint32_t window = other.openWindow(200, 200, 400, 300);
    std::optional<QPoint> target;
    ASSERT_TRUE(test::waitUntil([&] { return (target = other.centreOnScreen(window)).has_value(); }, 10s));

    FloatingPanel overlay(2);
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    overlay.setIgnoresMouseEvents(true);
    overlay.setUnmanaged(true);
    overlay.setGeometry(QGuiApplication::primaryScreen()->geometry());
    overlay.orderFront();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&overlay); }, 10s));
    OtherClient x;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::vector<uint32_t> order = x.stacking();
            return !order.empty() && order.back() == overlay.windowNumber();
        },
        10s))
        << "the overlay is on top, unframed";
    clickAt(*target);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            other.drain();
            return other.presses == 1;
        },
        10s));
}

// The program's own click-through overlays over another application: the spotlight dimming the whole screen, then a
// drawing left on the screen once drawing is over, its stroke right where the click lands. The clicks reach the
// application.
TEST_F(FloatingWindowsTest, ClicksPassThroughTheSpotlightAndALeftDrawing) {
    OtherClient other;
    const uint32_t window = other.openWindow(200, 200, 400, 300);
    std::optional<QPoint> target;
    ASSERT_TRUE(test::waitUntil([&] { return (target = other.centreOnScreen(window)).has_value(); }, 10s));

    SpotlightOverlay& spotlight = SpotlightOverlay::shared();
    SpotlightOverlay::start(screen, false);
    spotlight.setSpotlight(true);
    ASSERT_TRUE(test::waitUntil([&] { return spotlight.isPanelShown(); }, 10s));
    test::pump(300ms);
    clickAt(*target);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            other.drain();
            return other.presses == 1;
        },
        10s))
        << "through the spotlight";
    SpotlightOverlay::stop();

    ScreenDrawing& drawing = startPenDrawing();
    FloatingPanel* overlay = drawing.overlay();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(overlay); }, 15s));
    drag(*target - QPoint(100, 0), *target + QPoint(100, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !drawing.canvas()->strokes().empty(); }, 10s)) << "the stroke is drawn";
    drawing.finishDrawing();
    ASSERT_TRUE(overlay->isVisible()) << "the drawing stays on the screen";
    test::pump(300ms);
    clickAt(*target);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            other.drain();
            return other.presses == 2;
        },
        10s))
        << "through the drawing";
    EXPECT_EQ(drawing.canvas()->strokes().size(), 1u);
}

// What the manager reads: utility panels that stay above, on every desktop, out of the taskbar and pager, and
// take no focus when shown; the strip belongs to its bubble. An ordinary window raised over the bar (as the
// whiteboard is) goes back under it.
TEST_F(FloatingWindowsTest, PanelsTellTheManagerWhatTheyAreAndStayOverOrdinaryWindows) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar); }, 10s));
    OtherClient x;
    const uint32_t window = bar->windowNumber();
    // A manager still withdrawing the bar from an earlier test can take it in with its states erased; the
    // program asks for them again.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return x.has(window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE") &&
                   x.property(window, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF};
        },
        10s));
    EXPECT_TRUE(x.has(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY"));
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(x.has(window, "_NET_WM_STATE", state)) << state;
    }
    EXPECT_EQ(x.property(window, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFF}) << "on every desktop";
    const std::vector<uint32_t> hints = x.property(window, "WM_HINTS");
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE((hints[0] & 1u) != 0 && hints[1] == 0) << "WM_HINTS input is false";
    // Qt keeps the user time on a window of its own where the manager supports that.
    const std::vector<uint32_t> timeWindow = x.property(window, "_NET_WM_USER_TIME_WINDOW");
    EXPECT_EQ(x.property(timeWindow.empty() ? window : timeWindow[0], "_NET_WM_USER_TIME"), std::vector<uint32_t>{0})
        << "shown without taking the focus";

    FloatingPanel& bubble = showBubble(QGuiApplication::primaryScreen()->availableGeometry().center());
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&bubble); }, 10s));
    BubbleController::shared().prepareControlsForCapture();
    FloatingPanel* strip = BubbleController::shared().controls();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(x.property(strip->windowNumber(), "WM_TRANSIENT_FOR"), std::vector<uint32_t>{bubble.windowNumber()});
    BubbleController::shared().parkControls();

    // The whiteboard over the whole screen, its interactive window holding the keyboard (openbox takes a
    // borderless window of the screen's size for a full-screen one unless told otherwise).
    ASSERT_TRUE(serveBoardOnAFreePort());
    const AtEnd server{[] { DoduzezLauncher::shared().stop(); }};
    DoduzezWindow board(freshProfile());
    board.prepare(screen);
    board.park();
    board.show();
    QWidget* front = board.interactiveWindow();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(front) && exposed(board.mirrorWindow()); }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return front->geometry() == QGuiApplication::primaryScreen()->geometry(); }, 10s))
        << "the board covers the whole screen";
    EXPECT_TRUE(test::waitUntil([&] { return x.below(front->winId(), window); }, 10s))
        << "the bar over the board\n"
        << x.describe({{"board", static_cast<uint32_t>(front->winId())},
                       {"mirror", static_cast<uint32_t>(board.mirrorWindow()->winId())},
                       {"bar", window}});
    const QPoint end = centreOf(ControlBar::shared().view()->endButton());
    clickAt(end);
    EXPECT_TRUE(test::waitUntil([&] { return recorder.calls.contains(QStringLiteral("stop")); }, 10s));
    board.endRecording();
}

// The recording's windows all up at once: each level over the lower ones as the X server stacks them, the
// overlays unframed and unmanaged, the rest kept above by the manager; the countdown on top takes the click.
TEST_F(FloatingWindowsTest, EveryWindowKeepsItsLevel) {
    Prefs::shared().scriptText = QStringLiteral("Hola a todos.\nHoy vemos fracciones.");
    ControlBar::show(screen);
    showBubble(QGuiApplication::primaryScreen()->availableGeometry().center());
    SpotlightOverlay::start(screen, false);
    SpotlightOverlay::shared().setSpotlight(true); // its panel shows only with something on it
    PresenterWindow::prepare(screen);
    Teleprompter::shared().show(screen);
    bool counted = false;
    Countdown::run(screen, [&counted] { counted = true; });

    // The countdown ends by itself after three seconds, and a loaded machine can take that long: its panel may
    // go while the others are checked.
    std::vector<QPointer<FloatingPanel>> shown;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            shown.clear();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* panel = qobject_cast<FloatingPanel*>(widget); panel != nullptr && panel->isVisible()) {
                    shown.emplace_back(panel);
                }
            }
            return shown.size() >= 6 && std::all_of(shown.begin(), shown.end(), [](FloatingPanel* p) {
                       return exposed(p) || p->windowOpacity() == 0;
                   });
        },
        15s));
    OtherClient x;
    const bool manager = !qEnvironmentVariableIsEmpty("ZELVO_TEST_WM");
    const auto levelsHold = [&] {
        std::erase(shown, nullptr);
        for (FloatingPanel* a : shown) {
            for (FloatingPanel* b : shown) {
                if (a->level() < b->level() && !x.below(a->windowNumber(), b->windowNumber())) {
                    return false;
                }
            }
        }
        return true;
    };
    EXPECT_TRUE(test::waitUntil(levelsHold, 10s)) << [&] {
        std::vector<std::string> names;
        std::vector<uint32_t> ours;
        for (FloatingPanel* panel : shown) {
            names.push_back(panel->metaObject()->className() + (" " + panel->windowTitle().toStdString()) + " level " +
                            std::to_string(panel->level()));
            ours.push_back(panel->windowNumber());
        }
        // Hidden panels too: one the manager still shows stands among the others.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<FloatingPanel*>(widget);
                panel != nullptr && !panel->isVisible() && panel->windowHandle() != nullptr &&
                panel->windowHandle()->handle() != nullptr) {
                names.push_back("hidden " + panel->windowTitle().toStdString());
                ours.push_back(panel->windowNumber());
            }
        }
        std::vector<std::pair<const char*, uint32_t>> windows;
        for (std::size_t i = 0; i < names.size(); ++i) {
            windows.emplace_back(names[i].c_str(), ours[i]);
        }
        return x.describe(windows) + x.describeOthers(ours);
    }();
    std::erase(shown, nullptr);
    for (FloatingPanel* panel : shown) {
        SCOPED_TRACE(panel->windowTitle().toStdString() + " level " + std::to_string(panel->level()));
        EXPECT_EQ(x.overrideRedirect(panel->windowNumber()), panel->unmanaged());
        if (panel->unmanaged() || !manager) {
            EXPECT_EQ(x.topOf(panel->windowNumber()), panel->windowNumber()) << "no frame";
        } else {
            EXPECT_TRUE(x.has(panel->windowNumber(), "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
        }
    }
    clickAt(QGuiApplication::primaryScreen()->geometry().center() + QPoint(0, 200));
    EXPECT_TRUE(test::waitUntil([&] { return counted; }, 10s)) << "the click reaches the countdown";
    Teleprompter::shared().hide();
    SpotlightOverlay::stop();
    PresenterWindow::reset();
}

// While recording with no effect on it, the full-screen spotlight panel stays out: without a compositing manager
// its transparent pixels would cover the teacher's screen in black.
TEST_F(FloatingWindowsTest, TheSpotlightPanelShowsOnlyWithAnEffectOnIt) {
    SpotlightOverlay& spotlight = SpotlightOverlay::shared();
    SpotlightOverlay::start(screen, true);
    test::pump(300ms);
    EXPECT_FALSE(spotlight.isPanelShown());
    spotlight.setSpotlight(true);
    EXPECT_TRUE(test::waitUntil([&] { return spotlight.isPanelShown(); }, 10s));
    spotlight.setSpotlight(false);
    EXPECT_TRUE(test::waitUntil([&] { return !spotlight.isPanelShown(); }, 10s)) << "out again once the spot has faded";
    SpotlightOverlay::stop();
}

// The board shown right after it was prepared and parked (the teacher opens it as the recording starts), and
// again after each end: every time the manager takes both windows in and keeps them under the control bar.
TEST_F(FloatingWindowsTest, BoardShownRightAfterParkingStaysUnderTheBar) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar); }, 10s));
    ASSERT_TRUE(serveBoardOnAFreePort());
    const AtEnd server{[] { DoduzezLauncher::shared().stop(); }};
    DoduzezWindow board(freshProfile());
    OtherClient x;
    const uint32_t above = bar->windowNumber();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        board.prepare(screen);
        board.park();
        board.show();
        QWidget* front = board.interactiveWindow();
        QWidget* mirror = board.mirrorWindow();
        ASSERT_TRUE(test::waitUntil([&] { return exposed(front) && exposed(mirror); }, 10s));
        EXPECT_TRUE(test::waitUntil(
            [&] { return x.below(front->winId(), above) && x.below(mirror->winId(), above); }, 10s))
            << "the bar over the board";
        board.endRecording();
        // Off the screen; the board may go on drawing its next pages there, unmapped.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !x.centreOnScreen(static_cast<uint32_t>(front->winId())) &&
                       !x.centreOnScreen(static_cast<uint32_t>(mirror->winId()));
            },
            10s));
    }
}

// The page's answer to a script, once it has one.
std::optional<QVariant> evaluate(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    test::waitUntil([&] { return result->has_value(); }, 10s);
    return *result;
}

// The board's server answers. One an earlier test asked to end can hold the port a moment longer, and a
// start then fails; the board would only try again at its next show. A start that an earlier test stopped
// goes on probing until its last probe and then fails, and a start asked for meanwhile waits for it: on a
// loaded pair that takes most of a minute. Each start is awaited to its end before the next.
testing::AssertionResult boardServerAnswers() {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const std::optional<bool> answer = test::awaitTask(DoduzezLauncher::shared().ensureServer(), 180s);
        if (answer.value_or(false)) {
            return testing::AssertionSuccess();
        }
        if (!answer || clock.elapsed() > 180'000) {
            const DoduzezLauncher& launcher = DoduzezLauncher::shared();
            return testing::AssertionFailure()
                   << "the board's server: state " << static_cast<int>(launcher.state->kind) << " "
                   << launcher.state->message.toStdString();
        }
    }
}

// The board shown during a recording, its tools with the address for the tablet and its QR code as a teacher
// gets them: neither the control bar nor the camera bubble at its first place covers any of them, so the
// teacher can join a tablet while recording.
TEST_F(FloatingWindowsTest, NothingOfOursCoversTheBoardsToolsDuringARecording) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    BubbleController::shared().show();
    FloatingPanel& bubble = BubbleController::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar) && exposed(&bubble); }, 10s));
    ASSERT_TRUE(serveBoardOnAFreePort());
    const AtEnd server{[] { DoduzezLauncher::shared().stop(); }};
    ASSERT_TRUE(boardServerAnswers());
    DoduzezWindow board(freshProfile());
    board.prepare(screen);
    board.park();
    board.show();
    const AtEnd hidden{[&] { board.endRecording(); }};
    QWebEngineView* view = board.interactiveView();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return evaluate(view,
                            "!!document.getElementById('barra') && !document.getElementById('barra').hidden")
                       .value_or(QVariant()) == QVariant(true);
        },
        90s)); // the web engine can take most of a minute to start a page on two loaded cores
    // What the server shows when the machine has a network address, with the QR code's size.
    evaluate(view, "(() => { const place = document.getElementById('direccion');"
                   " place.textContent = 'En la tableta: http://192.168.1.20:5180/#clave=abcdefghijkmnpqrstuvw';"
                   " const code = document.createElement('div'); code.id = 'qr'; place.prepend(code); })()");
    // Read once laid out again: on a loaded machine the bar has read as 0×0 right after the change.
    QVariantList box;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            box =
                evaluate(view, "(() => { const r = document.getElementById('barra').getBoundingClientRect();"
                               " return [r.left, r.top, r.width, r.height]; })()")
                    .value_or(QVariant())
                    .toList();
            return box.size() == 4 && box[2].toDouble() > 0 && box[3].toDouble() > 0;
        },
        90s));

    OtherClient x;
    const std::optional<QRect> window = x.rectOf(static_cast<uint32_t>(board.interactiveWindow()->winId()));
    ASSERT_TRUE(window);
    const QRect page(window->topLeft() + view->mapTo(board.interactiveWindow(), QPoint(0, 0)), view->size());
    const QRect tools = QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble())
                            .toAlignedRect()
                            .translated(page.topLeft());
    ASSERT_TRUE(page.contains(tools)) << qPrintable(OtherClient::describe(tools));
    for (const auto& [name, window] : {std::pair{"control bar", bar->windowNumber()},
                                       std::pair{"camera bubble", bubble.windowNumber()}}) {
        const std::optional<QRect> over = x.rectOf(window);
        ASSERT_TRUE(over) << name;
        EXPECT_FALSE(over->intersects(tools)) << "the " << name << " at " << qPrintable(OtherClient::describe(*over))
                                              << " covers the board's tools at "
                                              << qPrintable(OtherClient::describe(tools));
    }
}

// The board prepared and parked at once, as at a recording's start, again and again: a manager that answers
// its maps only after the hide (xfwm4) does not keep it on the screen.
TEST_F(FloatingWindowsTest, TheBoardParkedRightAfterItWasPreparedStaysHidden) {
    ASSERT_TRUE(serveBoardOnAFreePort());
    const AtEnd server{[] { DoduzezLauncher::shared().stop(); }};
    DoduzezWindow board(freshProfile());
    OtherClient x;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        board.prepare(screen);
        board.park();
        // Once the manager has shown a window mapped after the board's, it has answered the board's maps too.
        const uint32_t later = x.openWindow(0, 0, 40, 40);
        ASSERT_TRUE(test::waitUntil([&] { return x.centreOnScreen(later).has_value(); }, 10s));
        x.closeWindow(later);
        const uint32_t front = board.interactiveWindow()->winId();
        const uint32_t mirror = board.mirrorWindow()->winId();
        EXPECT_TRUE(test::waitUntil(
            [&] { return !x.centreOnScreen(front).has_value() && !x.centreOnScreen(mirror).has_value(); },
            10s))
            << x.describe({{"board", front}, {"mirror", mirror}});
    }
}

// The pointer resting on the bubble's size strip: a few stacking changes as it appears, then none; its "L" then
// enlarges the bubble's window on the screen.
TEST_F(FloatingWindowsTest, RestingOnTheBubbleStripDoesNotRestack) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    FloatingPanel& bubble = showBubble(available.center());
    OtherClient x;
    // A manager may still move a panel it has just taken in: the pointer goes where the toolkit knows it to be.
    const auto placed = [&x](FloatingPanel* panel) {
        const std::optional<QRect> shown = x.rectOf(panel->windowNumber());
        return exposed(panel) && shown && shown->topLeft() == panel->mapToGlobal(QPoint(0, 0));
    };
    ASSERT_TRUE(test::waitUntil([&] { return placed(&bubble); }, 10s));
    test::pump(300ms);

    x.watchStacking();
    const QPoint centre = centreOf(&bubble);
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    FloatingPanel* strip = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            strip = BubbleController::shared().controls();
            return strip != nullptr && placed(strip);
        },
        10s));
    const QPoint onStrip = centreOf(strip);
    xdotool({QStringLiteral("mousemove"), QString::number(onStrip.x()), QString::number(onStrip.y())});
    test::pump(500ms);
    const int settling = x.drain();
    test::pump(2s);
    const int resting = x.drain();
    std::printf("stacking changes: %d while the strip appears, %d while resting 2 s\n", settling, resting);
    EXPECT_LE(settling, 8);
    EXPECT_LE(resting, 1);
    EXPECT_TRUE(x.below(bubble.windowNumber(), strip->windowNumber()));

    // "L" on the strip: the size is kept and the bubble's window on the screen grows with it, whole.
    auto* view = strip->findChild<BubbleControlsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->keyAt(view->buttonRect(2).center()), rawValue(BubbleSize::l));
    const QSize medium = bubble.size();
    clickAt(view->mapToGlobal(view->buttonRect(2).center().toPoint()));
    EXPECT_TRUE(test::waitUntil([] { return Prefs::shared().bubbleSize.get() == BubbleSize::l; }, 10s));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QRect> shown = x.rectOf(bubble.windowNumber());
            return bubble.width() > medium.width() && shown && shown->size() == bubble.size() &&
                   x.undecoratedOnScreen(bubble.windowNumber());
        },
        10s))
        << qPrintable(OtherClient::describe(x.rectOf(bubble.windowNumber()).value_or(QRect()))) << " for "
        << bubble.width() << "×" << bubble.height();
}

// The bubble's strip readied for a recording and parked at once, as a start that stops straight away does. A
// manager can answer the strip's map only after the hide and take the hidden strip in (xfwm4 does): it never
// stays on the screen.
TEST_F(FloatingWindowsTest, APanelHiddenRightAfterItWasShownStaysHidden) {
    // The pointer away from the bubble, whose strip would show for it.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    showBubble(QGuiApplication::primaryScreen()->availableGeometry().center());
    BubbleController& controller = BubbleController::shared();
    OtherClient x;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        controller.prepareControlsForCapture();
        controller.parkControls();
        const uint32_t strip = controller.controls()->windowNumber();
        // A manager answers maps in turn: once it has shown a window mapped after the strip, it has answered
        // the strip's map too.
        const uint32_t later = x.openWindow(0, 0, 40, 40);
        ASSERT_TRUE(test::waitUntil([&] { return x.centreOnScreen(later).has_value(); }, 10s));
        x.closeWindow(later);
        EXPECT_TRUE(test::waitUntil([&] { return !x.centreOnScreen(strip).has_value(); }, 10s))
            << x.describe({{"strip", strip}});
    }
}

// A recording's start shows its windows one per turn of the event loop under a stacking hold; under a
// window manager, a lower panel shown last over a higher one is put back under it once the hold ends.
TEST_F(FloatingWindowsTest, PanelsShownOneATurnUnderAHoldEndInLevelOrder) {
    FloatingPanel status(FloatingPanel::statusLevel);
    FloatingPanel floating(FloatingPanel::floatingLevel);
    for (FloatingPanel* panel : {&status, &floating}) {
        panel->setFrame(Rect(300, 600, 120, 120));
    }
    OtherClient x;
    {
        const FloatingPanel::StackingHold holding;
        status.orderFront();
        ASSERT_TRUE(test::waitUntil([&] { return x.centreOnScreen(status.windowNumber()).has_value(); }, 10s));
        floating.orderFront();
        ASSERT_TRUE(test::waitUntil([&] { return x.centreOnScreen(floating.windowNumber()).has_value(); }, 10s));
    }
    EXPECT_TRUE(test::waitUntil([&] { return x.below(floating.windowNumber(), status.windowNumber()); }, 10s))
        << x.describe({{"status", status.windowNumber()}, {"floating", floating.windowNumber()}});
}

// The windows a recording's start announces to the capture, over a white window that fills the screen: the teacher
// sees none of them, from their mapping (no black before their first paint) until they are parked, with or without
// a compositing manager. So with the bubble while a presenter layout covers it.
TEST_F(FloatingWindowsTest, WindowsAnnouncedAtAStartAndACoveredBubbleShowNothing) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    OtherClient x;
    OtherClient other;
    const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
    const uint32_t behind = other.openWindow(0, 0, screenArea.width(), screenArea.height());
    ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(behind).has_value(); }, 10s));
    QRect area;
    const auto nonWhite = [&] {
        const std::vector<uint32_t> pixels = x.screenPixels(area);
        return pixels.empty() ? -1 : static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                                                     [](uint32_t p) { return p != 0xFFFFFF; }));
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            area = x.rectOf(behind).value_or(QRect()).intersected(screenArea);
            return area.height() > screenArea.height() / 2 && nonWhite() == 0;
        },
        10s));
    const bool composited = x.compositorRuns();
    const auto ours = [] {
        std::vector<FloatingPanel*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<FloatingPanel*>(w); panel != nullptr && panel->isVisible()) {
                shown.push_back(panel);
            }
        }
        return shown;
    };

    ScreenDrawing::prepare(screen);
    BubbleController::shared().prepareControlsForCapture();
    SpotlightOverlay::prepare(screen);
    PhoneWindowController::shared().prepareForCapture();
    const std::vector<FloatingPanel*> announced = ours();
    ASSERT_EQ(announced.size(), 5u) << "overlay, palette, strip, spotlight, phone";
    if (!composited) {
        for (FloatingPanel* panel : announced) {
            EXPECT_TRUE(x.shape(panel->windowNumber()).empty()) << "mapped empty";
        }
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(announced.begin(), announced.end(), [](FloatingPanel* p) { return exposed(p); }); },
        10s));
    for (int look = 0; look < 5; ++look) {
        test::pump(60ms);
        EXPECT_EQ(nonWhite(), 0) << "look " << look;
    }
    ScreenDrawing::parkPrepared();
    BubbleController::shared().parkControls();
    SpotlightOverlay::park();
    PhoneWindowController::shared().park();
    // The drawing overlay alone stays mapped, painting nothing, until the recording ends.
    EXPECT_EQ(ours(), std::vector<FloatingPanel*>{ScreenDrawing::shared().overlay()});
    for (int look = 0; look < 5; ++look) {
        test::pump(60ms);
        EXPECT_EQ(nonWhite(), 0) << "parked, look " << look;
    }

    FloatingPanel& bubble = showBubble(screenArea.center());
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&bubble) && nonWhite() > 0; }, 10s)) << "the bubble shows";
    BubbleController::shared().setCoveredByPresenter(true);
    EXPECT_TRUE(test::waitUntil([&] { return nonWhite() == 0; }, 10s)) << nonWhite() << " pixels still show";
    BubbleController::shared().setCoveredByPresenter(false);
    EXPECT_TRUE(test::waitUntil([&] { return nonWhite() > 0; }, 10s)) << "the bubble back";
    other.closeWindow(behind);
}

// The second camera's bubble and the phone window over an ordinary window that opens after them, undecorated and
// whole on the screen; a drag moves the bubble, a double click enlarges the phone window (still whole on the
// screen), and none of these clicks reaches the window below.
TEST_F(FloatingWindowsTest, CameraWindowsStayOverOrdinaryWindowsAndTakeTheirClicks) {
    DeviceDiscovery::setProvider(std::make_shared<SyntheticDeviceProvider>());
    Prefs::shared().phoneSize = BubbleSize::m;
    SecondBubbleController& second = SecondBubbleController::shared();
    PhoneWindowController& phone = PhoneWindowController::shared();
    const AtEnd cleanup{[&] {
        second.hide();
        phone.hide();
        Prefs::shared().phoneSize = BubbleSize::m;
        DeviceDiscovery::setProvider(nullptr);
    }};
    second.show();
    phone.show();
    FloatingPanel& bubble = second.panel();
    FloatingPanel* phoneWindow = phone.panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&bubble) && exposed(phoneWindow); }, 10s));

    OtherClient other;
    const uint32_t window = other.openWindow(100, 100, 1600, 880);
    ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(window).has_value(); }, 10s));
    OtherClient x;
    EXPECT_TRUE(test::waitUntil(
        [&] { return x.below(window, bubble.windowNumber()) && x.below(window, phoneWindow->windowNumber()); }, 10s))
        << "both over the ordinary window";
    const bool manager = !qEnvironmentVariableIsEmpty("ZELVO_TEST_WM");
    for (FloatingPanel* panel : {&bubble, phoneWindow}) {
        SCOPED_TRACE(panel->windowTitle().toStdString() + panel->objectName().toStdString());
        EXPECT_TRUE(test::waitUntil([&] { return bool(x.undecoratedOnScreen(panel->windowNumber())); }, 10s));
        EXPECT_TRUE(x.undecoratedOnScreen(panel->windowNumber()));
        if (manager) {
            EXPECT_TRUE(x.has(panel->windowNumber(), "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
        }
    }

    // Shaped by their first paint (unshaped under a compositor), so they show and take the mouse.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !x.shape(bubble.windowNumber()).empty() && !x.shape(phoneWindow->windowNumber()).empty(); },
        10s));
    const QPoint shift(-120, -80);
    const QPoint was = bubble.geometry().topLeft();
    const QPoint from = centreOf(&bubble);
    drag(from, from + shift);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QRect> shown = x.rectOf(bubble.windowNumber());
            return bubble.geometry().topLeft() == was + shift && shown && shown->topLeft() == was + shift;
        },
        10s))
        << "the bubble follows the drag";
    EXPECT_TRUE(test::waitUntil([] { return UserDefaults::standard().contains(QStringLiteral("bubble2X")); }, 10s))
        << "and remembers its place";

    const QPoint onPhone = centreOf(phoneWindow);
    xdotool({QStringLiteral("mousemove"), QString::number(onPhone.x()), QString::number(onPhone.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("60"), QStringLiteral("1")});
    EXPECT_TRUE(test::waitUntil([] { return Prefs::shared().phoneSize.get() == BubbleSize::l; }, 10s))
        << "a double click makes the phone window larger";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int tall = qRound(available.height() * 0.9);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const std::optional<QRect> shown = x.rectOf(phoneWindow->windowNumber());
            return shown && shown->height() == tall && x.undecoratedOnScreen(phoneWindow->windowNumber());
        },
        10s))
        << x.undecoratedOnScreen(phoneWindow->windowNumber()).message();
    other.drain();
    EXPECT_EQ(other.presses, 0) << "no click went through to the window below";
}

// The region picker (opened by its hot key over a slideshow in full screen) covers the whole screen above the
// slideshow, the taskbar and the control bar, never framed; a drag there picks a part in the screen's proportions
// without reaching the window below, Esc on the keyboard cancels the next pick, and a drag inside the zone chosen
// before picks again.
TEST_F(FloatingWindowsTest, RegionPickerCoversTheScreenOverEverythingAndTakesTheDrag) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar); }, 10s));
    OtherClient other;
    const uint32_t window = other.openWindow(300, 200, 1200, 700, true);
    const uint32_t taskbar = other.openTaskbar(40);
    ASSERT_TRUE(test::waitUntil(
        [&] { return other.centreOnScreen(window).has_value() && other.centreOnScreen(taskbar).has_value(); }, 10s));

    std::vector<std::optional<Rect>> answers;
    const auto pick = [&](std::optional<Rect> current = std::nullopt) {
        RegionPicker::shared().pick(screen, current, RegionPicker::defaultPrompt,
                                    [&answers](std::optional<Rect> answer) { answers.push_back(answer); });
    };
    const AtEnd cleanup{[] {
        if (RegionPicker::shared().panel() != nullptr) {
            RegionPicker::shared().panel()->findChild<RegionView*>()->cancel();
        }
    }};
    pick();
    FloatingPanel* picker = RegionPicker::shared().panel();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return exposed(picker); }, 10s));
    OtherClient x;
    const uint32_t id = picker->windowNumber();
    EXPECT_TRUE(test::waitUntil([&] { return x.below(window, id) && x.below(bar->windowNumber(), id); }, 10s))
        << "over the other application and the bar";
    EXPECT_TRUE(test::waitUntil([&] { return x.below(taskbar, id); }, 10s)) << "and over the taskbar";
    EXPECT_EQ(x.topOf(id), id) << "never framed";
    EXPECT_TRUE(x.undecoratedOnScreen(id));
    EXPECT_EQ(x.rectOf(id), QGuiApplication::primaryScreen()->geometry());

    // 800 across and 500 down: the height leads, and the width follows the screen's proportions.
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    drag(QPoint(400, 300), QPoint(1200, 800));
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }, 10s)) << "the drag picks";
    ASSERT_TRUE(answers.front().has_value());
    const Rect chosen = *answers.front();
    const double w = whole.width();
    const double h = whole.height();
    EXPECT_NEAR(chosen.minX() * w, 400, 2);
    EXPECT_NEAR(chosen.minY() * h, h - 800, 2);
    EXPECT_NEAR(chosen.height() * h, 500, 2);
    EXPECT_NEAR(chosen.width() * w, 500 * w / h, 2);
    other.drain();
    EXPECT_EQ(other.presses, 0) << "the window below got nothing";

    pick();
    picker = RegionPicker::shared().panel();
    ASSERT_NE(picker, nullptr);
    const uint32_t second = picker->windowNumber();
    EXPECT_TRUE(test::waitUntil([&] { return exposed(picker) && x.focus() == second; }, 10s))
        << "the picker holds the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(test::waitUntil([&] { return answers.size() == 2; }, 10s));
    EXPECT_EQ(answers.back(), std::nullopt) << "Esc cancels";

    // A new drag that starts inside the zone chosen before, where the picker paints nothing, still reaches it.
    pick(chosen);
    picker = RegionPicker::shared().panel();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return exposed(picker); }, 10s));
    test::pump(300ms);
    drag(QPoint(600, 500), QPoint(1000, 700));
    EXPECT_TRUE(test::waitUntil([&] { return answers.size() == 3; }, 10s)) << "the drag picks";
    other.drain();
    EXPECT_EQ(other.presses, 0) << "the window below got nothing";
}

// The set-up panel opens at the top right of the screen's usable area, undecorated and whole, holding the
// keyboard, so the teacher types a name into it; it stays over an ordinary window opened after it, and
// "Comenzar grabación" takes its click.
TEST_F(FloatingWindowsTest, SetupPanelOpensAtTheTopRightWithTheKeyboard) {
    DeviceDiscovery::setProvider(std::make_shared<SyntheticDeviceProvider>());
    setBubbleRefresher([] {});
    recorder.state = RecorderLink::State::setup;
    Prefs::shared().showName = true;
    Prefs::shared().presenterName = QString();
    SetupPanel& setup = SetupPanel::shared();
    const AtEnd cleanup{[&] {
        setup.hide();
        Prefs::shared().showName = false;
        Prefs::shared().presenterName = QString();
        setBubbleRefresher(nullptr);
        DeviceDiscovery::setProvider(nullptr);
    }};
    setup.show();
    FloatingPanel* panel = setup.window();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(panel); }, 10s));
    OtherClient x;
    const uint32_t id = panel->windowNumber();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const auto placed = [&] {
        const std::optional<QRect> shown = x.rectOf(id);
        return shown && shown->x() + shown->width() == available.x() + available.width() - 20 &&
               shown->y() == available.y() + 12 && x.undecoratedOnScreen(id);
    };
    EXPECT_TRUE(test::waitUntil(placed, 10s))
        << qPrintable(OtherClient::describe(x.rectOf(id).value_or(QRect()))) << " "
        << x.undecoratedOnScreen(id).message();
    EXPECT_TRUE(test::waitUntil([&] { return x.focus() == id; }, 10s)) << "the panel holds the keyboard";

    QLineEdit* name = setup.view()->nameTag()->nameField();
    ASSERT_TRUE(test::waitUntil([&] { return name->isVisible(); }, 5s));
    clickAt(centreOf(name));
    ASSERT_TRUE(test::waitUntil([&] { return name->hasFocus(); }, 10s));
    xdotool({QStringLiteral("type"), QStringLiteral("Ana")});
    EXPECT_TRUE(test::waitUntil([] { return Prefs::shared().presenterName.get() == QStringLiteral("Ana"); }, 10s));

    OtherClient other;
    const QRect covering = x.rectOf(id).value_or(QRect()).adjusted(-60, -20, 60, 20);
    const uint32_t window = other.openWindow(covering.x(), covering.y(), covering.width(), covering.height());
    ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(window).has_value(); }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return x.below(window, id); }, 10s)) << "over the ordinary window";
    QWidget* start = setup.view()->startButton();
    ASSERT_TRUE(start->isVisible());
    clickAt(centreOf(start));
    EXPECT_TRUE(test::waitUntil([&] { return recorder.calls.contains(QStringLiteral("start")); }, 10s));
    other.drain();
    EXPECT_EQ(other.presses, 0);
}

// The kit panel at the right edge of the recorded screen, undecorated and whole, above the camera bubble that
// overlaps it and an ordinary window; one click on a row opens the item and marks a chapter, and the close
// button hides the panel.
TEST_F(FloatingWindowsTest, KitPanelOpensAnItemWithOneClickOverTheBubble) {
    struct Chapters : RecorderServices {
        QStringList titles;
        void addChapter(const QString& title, const std::optional<QString>&) override { titles << title; }
        void flashMessage(const QString&) override {}
    } chapters;
    std::vector<QUrl> opened;
    ClassKit::setRecorder(&chapters);
    ClassKit::setOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ClassKit::shared().reload();
    std::vector<KitItem> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(*KitItem::web(QStringLiteral("https://ejemplo.org/tema%1").arg(i)));
    }
    ClassKit::shared().items = items;
    recorder.screen = screen;
    const AtEnd cleanup{[] {
        KitPanel::shared().hide();
        ClassKit::shared().items = std::vector<KitItem>{};
        ClassKit::setOpener([](const QUrl&) { return true; });
        ClassKit::setRecorder(nullptr);
    }};

    OtherClient other;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const uint32_t window = other.openWindow(available.center().x(), 100, available.width() / 2 - 40, 800);
    ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(window).has_value(); }, 10s));
    KitPanel::shared().show();
    FloatingPanel* kit = KitPanel::shared().panel();
    ASSERT_NE(kit, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return exposed(kit); }, 10s));
    // The bubble, shown after the panel, over its left edge: the panel's higher level keeps it on top.
    FloatingPanel& bubble = showBubble(QPoint(kit->geometry().left(), kit->geometry().center().y()));
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&bubble); }, 10s));

    OtherClient x;
    const uint32_t id = kit->windowNumber();
    EXPECT_TRUE(test::waitUntil(
        [&] { return x.below(window, bubble.windowNumber()) && x.below(bubble.windowNumber(), id); }, 10s))
        << "window < bubble < kit panel";
    const auto placed = [&] {
        const std::optional<QRect> shown = x.rectOf(id);
        return shown && shown->x() + shown->width() == available.x() + available.width() - 20 &&
               x.undecoratedOnScreen(id);
    };
    EXPECT_TRUE(test::waitUntil(placed, 10s))
        << qPrintable(OtherClient::describe(x.rectOf(id).value_or(QRect()))) << " "
        << x.undecoratedOnScreen(id).message();

    auto* view = kit->findChild<KitPanelView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return view->rows().size() == 3 && view->rows()[1]->isVisible(); }, 10s));
    clickAt(centreOf(view->rows()[1]));
    EXPECT_TRUE(test::waitUntil([&] { return !opened.empty(); }, 10s)) << "the row takes the click";
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://ejemplo.org/tema1"))});
    EXPECT_EQ(chapters.titles, QStringList{ClassKit::shared().items.get()[1].title});
    clickAt(centreOf(view->closeButton()));
    EXPECT_TRUE(test::waitUntil([&] { return !KitPanel::shared().visible && !kit->isVisible(); }, 10s));
    other.drain();
    EXPECT_EQ(other.presses, 0);
}

// Over a white window, the corners of the bar and of the bubble, where they paint nothing, show that window: without
// a compositing manager the panels take the shape of what they paint, with one (--compositor) they keep their whole
// rectangle and the compositor blends them.
TEST_F(FloatingWindowsTest, TranslucentPanelsShowWhatLiesBehindTheirCorners) {
    constexpr uint32_t white = 0xFFFFFF;
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    FloatingPanel& bubble = showBubble(QGuiApplication::primaryScreen()->availableGeometry().center());
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar) && exposed(&bubble); }, 10s));
    OtherClient x;
    OtherClient other;
    const bool composited = x.compositorRuns();
    for (FloatingPanel* panel : {bar, &bubble}) {
        SCOPED_TRACE(panel == bar ? "the bar" : "the bubble");
        std::optional<QRect> at;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                at = x.rectOf(panel->windowNumber());
                return at && at->topLeft() == panel->mapToGlobal(QPoint(0, 0));
            },
            10s));
        const QRect covering = at->adjusted(-60, -60, 60, 60);
        const uint32_t behind = other.openWindow(covering.x(), covering.y(), covering.width(), covering.height());
        ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(behind).has_value(); }, 10s));
        ASSERT_TRUE(test::waitUntil([&] { return x.below(behind, panel->windowNumber()); }, 10s));
        const QRect corner(at->topLeft() + QPoint(1, 1), QSize(1, 1));
        ASSERT_TRUE(test::waitUntil([&] { return x.rectOf(behind).value_or(QRect()).contains(corner); }, 10s))
            << "the white window lies behind the corner: "
            << qPrintable(OtherClient::describe(x.rectOf(behind).value_or(QRect()))) << ", the panel "
            << qPrintable(OtherClient::describe(*at));

        EXPECT_TRUE(test::waitUntil([&] { return x.screenPixels(corner) == std::vector<uint32_t>{white}; }, 10s))
            << "the corner shows " << ::testing::PrintToString(x.screenPixels(corner));
        // Without a compositor a panel shows nothing until its first paint has shaped it.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const std::vector<uint32_t> middle =
                    x.screenPixels(QRect(at->left(), at->center().y(), at->width(), 1));
                return std::any_of(middle.begin(), middle.end(), [](uint32_t pixel) { return pixel != white; });
            },
            10s))
            << "the panel shows";
        const std::vector<QRect> shape = x.shape(panel->windowNumber());
        if (composited) {
            EXPECT_EQ(shape, std::vector<QRect>{QRect(QPoint(0, 0), at->size())}) << "unshaped under a compositor";
        } else {
            EXPECT_GT(shape.size(), 1u) << "shaped like what it paints";
        }
    }
}

// The program's own shown top-level window with the object name, if any.
QWidget* shownWindowNamed(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

// At a launch that set a damaged file aside, the notice comes up in the same turn as the library and welcome
// windows, before any of them is mapped; later an alert comes up while the library has the keyboard. Each shows
// over every other window of the program, all of it on the screen.
TEST_F(FloatingWindowsTest, NoticesAndAlertsShowOverTheProgramsWindowsAndWhole) {
    const AtEnd cleanup{[] {
        while (QWidget* notice = shownWindowNamed(QStringLiteral("setAsideNotice"))) {
            notice->close();
        }
        if (QWidget* welcome = WelcomeWindow::shared().window()) {
            welcome->hide();
        }
        LibraryWindow::shared().hide();
        SetAsideFiles::setNoticeShower(nullptr);
    }};
    LibraryWindow::shared().show();
    WelcomeWindow::shared().show();
    SetAsideFiles::setNoticeShower(&AppDelegate::showSetAsideNotice);
    // A copy in a deep folder: a long line that the notice must still show whole.
    const QString copy = QStringLiteral("/home/profesora/Vídeos/Zelvo Studio/Clases del segundo trimestre de "
                                        "Ciencias Naturales/.zelvo-studio.json.bad-20260314-081502");
    SetAsideFiles::report(QStringLiteral("Los datos de la biblioteca estaban dañados."), dir.path() / "x.json", copy,
                          QStringLiteral("no es JSON"));
    QWidget* library = LibraryWindow::shared().window();
    QWidget* welcome = WelcomeWindow::shared().window();
    QWidget* notice = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            notice = shownWindowNamed(QStringLiteral("setAsideNotice"));
            return notice != nullptr && exposed(notice) && exposed(library) && exposed(welcome);
        },
        15s));

    OtherClient x;
    const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
    const auto id = [](QWidget* window) { return static_cast<uint32_t>(window->windowHandle()->winId()); };
    const auto over = [&](QWidget* upper, std::initializer_list<QWidget*> lower) {
        return std::all_of(lower.begin(), lower.end(), [&](QWidget* window) { return x.below(id(window), id(upper)); });
    };
    // Frame and all, when a manager frames it.
    const auto whole = [&](QWidget* window) {
        const std::optional<QRect> framed = x.rectOf(x.topOf(id(window)));
        return framed && screenRect.contains(*framed);
    };
    const auto windows = [&](QWidget* latest) {
        std::vector<std::pair<const char*, uint32_t>> named{
            {"library", id(library)}, {"welcome", id(welcome)}, {"notice", id(notice)}};
        if (latest != nullptr) {
            named.emplace_back("latest", id(latest));
        }
        const QRect framed = x.rectOf(x.topOf(id(latest != nullptr ? latest : notice))).value_or(QRect());
        return x.describe(named) + "framed: " + OtherClient::describe(framed).toStdString();
    };
    EXPECT_TRUE(test::waitUntil([&] { return over(notice, {library, welcome}) && whole(notice); }, 10s))
        << windows(nullptr);

    // It stays so once the manager has settled the windows it took in.
    test::pump(500ms);
    EXPECT_TRUE(over(notice, {library, welcome})) << windows(nullptr);

    // The teacher works in the library meanwhile; then something fails and an alert comes up.
    // Near its left edge, clear of the centred welcome window and notice.
    clickAt(library->mapToGlobal(QPoint(40, library->height() / 2)));
    if (!qEnvironmentVariableIsEmpty("ZELVO_TEST_WM")) {
        EXPECT_TRUE(test::waitUntil([&] { return x.topOf(x.focus()) == x.topOf(id(library)); }, 10s));
    }
    EXPECT_TRUE(test::waitUntil([&] { return over(notice, {library, welcome}); }, 10s)) << windows(nullptr);
    // Another file is found damaged: its notice comes up over the library that has the keyboard.
    SetAsideFiles::report(QStringLiteral("La lista del kit de clase estaba dañada."), dir.path() / "y.json",
                          QStringLiteral("/tmp/kit.json.bad-20260314-081502"), QStringLiteral("no es JSON"));
    QWidget* second = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window != notice && window->isVisible() && window->objectName() == notice->objectName()) {
                    second = window;
                }
            }
            return second != nullptr && exposed(second);
        },
        15s));
    EXPECT_TRUE(test::waitUntil([&] { return over(second, {library, welcome}) && whole(second); }, 10s))
        << windows(second);
    bool alertChecked = false;
    int answer = -2;
    QTimer::singleShot(0, [&] {
        // Runs inside the alert's own event loop.
        QTimer::singleShot(0, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (alert == nullptr) {
                alertChecked = true;
                ADD_FAILURE() << "no alert";
                return;
            }
            EXPECT_TRUE(test::waitUntil(
                [&] { return exposed(alert) && over(alert, {library, welcome, notice, second}) && whole(alert); },
                10s))
                << windows(alert);
            if (!qEnvironmentVariableIsEmpty("ZELVO_TEST_WM")) {
                EXPECT_TRUE(test::waitUntil([&] { return x.topOf(x.focus()) == x.topOf(id(alert)); }, 10s))
                    << "the alert takes the keyboard";
            }
            alertChecked = true;
            if (auto* button = alert->findChild<QAbstractButton*>(Alerts::buttonName(0))) {
                button->click();
            } else {
                alert->reject();
            }
        });
        answer = Alerts::run(QStringLiteral("No se pudo guardar la grabación"), QStringLiteral("El disco está lleno."),
                             {Alerts::okTitle});
    });
    ASSERT_TRUE(test::waitUntil([&] { return answer != -2; }, 30s));
    EXPECT_TRUE(alertChecked);
    EXPECT_EQ(answer, 0);
}

// A slideshow in full screen, focused, and the bar: the bar stays over it and "Terminar" takes its click. openbox
// (as EWMH's layers have it) puts a focused full-screen window above every window kept above, and no managed window
// can pass it there: the bar is back over the slideshow as soon as that leaves full screen.
TEST_F(FloatingWindowsTest, TheBarOverAFullScreenSlideshow) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar); }, 10s));
    OtherClient other;
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    const uint32_t slideshow = other.openWindow(whole.x(), whole.y(), whole.width(), whole.height(), true);
    ASSERT_TRUE(test::waitUntil([&] { return other.centreOnScreen(slideshow).has_value(); }, 10s));
    OtherClient x;
    const uint32_t id = bar->windowNumber();
    const auto windows = [&] { return x.describe({{"slideshow", slideshow}, {"bar", id}}); };
    if (qEnvironmentVariable("ZELVO_TEST_WM") == QStringLiteral("openbox")) {
        EXPECT_TRUE(test::waitUntil([&] { return x.below(id, slideshow); }, 10s)) << windows();
        other.leaveFullScreen(slideshow);
    }
    EXPECT_TRUE(test::waitUntil([&] { return x.below(slideshow, id); }, 10s)) << windows();
    clickAt(centreOf(ControlBar::shared().view()->endButton()));
    EXPECT_TRUE(test::waitUntil([&] { return recorder.calls.contains(QStringLiteral("stop")); }, 10s));
    other.drain();
    EXPECT_EQ(other.presses, 0);
}

} // namespace
} // namespace zelvo
