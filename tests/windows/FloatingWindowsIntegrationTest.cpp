// The floating windows as a teacher meets them, with or without a window manager (the harness's --wm).
#include "ControlBarFixture.h"
#include "TestSupport.h"
#include "cameras/BubbleController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "presenter/BarDevices.h"
#include "presenter/ControlBar.h"
#include "presenter/ControlBarView.h"
#include "presenter/Countdown.h"
#include "presenter/DrawingView.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "settings/Prefs.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    // A plain window of this client that records the button presses it gets.
    uint32_t openWindow(int x, int y, int width, int height) {
        const xcb_window_t window = xcb_generate_id(connection_.get());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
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

    // Where one of our windows' top-left corner is on the screen, as the X server has it.
    std::optional<QPoint> originOnScreen(uint32_t window) {
        auto translated = owned(xcb_translate_coordinates_reply(
            connection_.get(), xcb_translate_coordinates(connection_.get(), window, root_, 0, 0), nullptr));
        return translated ? std::optional<QPoint>(QPoint(translated->dst_x, translated->dst_y)) : std::nullopt;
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
    ScreenDrawing& drawing = ScreenDrawing::shared();
    drawing.bubblesToFront = [] { BubbleController::shared().bringToFront(); };
    drawing.tool = ScreenDrawing::Tool::pen;
    ScreenDrawing::prepare(screen);
    ScreenDrawing::parkPrepared();
    drawing.startDrawing();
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

// The bar's right-click menu opens (with or without a manager), and the scene menu opens above the bar, where it
// fits, without covering it.
TEST_F(FloatingWindowsTest, BarMenusOpenWhereTheyFit) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    OtherClient x;
    // A manager may still move the bar it has just taken in: clicks go where the toolkit knows it to be.
    ASSERT_TRUE(test::waitUntil(
        [&] { return exposed(bar) && x.originOnScreen(bar->windowNumber()) == bar->mapToGlobal(QPoint(0, 0)); }, 10s));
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

// What the manager reads: utility panels that stay above, on every desktop, out of the taskbar and pager, and
// take no focus when shown; the strip belongs to its bubble. An ordinary window raised over the bar (as the
// whiteboard is) goes back under it.
TEST_F(FloatingWindowsTest, PanelsTellTheManagerWhatTheyAreAndStayOverOrdinaryWindows) {
    ControlBar::show(screen);
    FloatingPanel* bar = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return exposed(bar); }, 10s));
    OtherClient x;
    const uint32_t window = bar->windowNumber();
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
    QTcpServer freePort;
    ASSERT_TRUE(freePort.listen(QHostAddress::LocalHost, 0));
    UserDefaults::standard().set(DoduzezLauncher::portKey, static_cast<qint64>(freePort.serverPort()));
    freePort.close();
    const std::unique_ptr<DoduzezLauncher, void (*)(DoduzezLauncher*)> server(&DoduzezLauncher::shared(),
                                                                             [](DoduzezLauncher* l) { l->stop(); });
    DoduzezWindow board;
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
        std::vector<std::pair<const char*, uint32_t>> windows;
        std::vector<std::string> names;
        names.reserve(shown.size());
        for (FloatingPanel* panel : shown) {
            names.push_back(panel->metaObject()->className() + (" " + panel->windowTitle().toStdString()) + " level " +
                            std::to_string(panel->level()));
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            windows.emplace_back(names[i].c_str(), shown[i]->windowNumber());
        }
        return x.describe(windows);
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

// The pointer resting on the bubble's size strip: a few stacking changes as it appears, then none.
TEST_F(FloatingWindowsTest, RestingOnTheBubbleStripDoesNotRestack) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    FloatingPanel& bubble = showBubble(available.center());
    ASSERT_TRUE(test::waitUntil([&] { return exposed(&bubble); }, 10s));
    test::pump(300ms);

    OtherClient x;
    x.watchStacking();
    const QPoint centre = centreOf(&bubble);
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    FloatingPanel* strip = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            strip = BubbleController::shared().controls();
            return strip != nullptr && exposed(strip);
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
}

} // namespace
} // namespace zelvo
