#include "whiteboard/DoduzezWindow.h"

#include "TestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cmath>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// How long a page may take to come: on two cores running eight test programs the web engine's renderer
// can take most of a minute to start.
constexpr auto kPageWait = 90s;

// An answer given up on still arrives later, or when the page goes: it is kept where it outlives this call.
std::optional<QVariant> evaluate(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    test::waitUntil([&] { return result->has_value(); }, 10s);
    return *result;
}

// A profile name of its own for each board: the web engine lets go of a deleted board's storage only
// some time later.
QString freshProfile() {
    static int made = 0;
    return QStringLiteral("prueba-pizarra-%1").arg(++made);
}

// The program's launcher, on a board port of this run's own (a setting, read when the launcher is made).
DoduzezLauncher& launcher() {
    [[maybe_unused]] static const bool portSet = [] {
        QTcpServer free;
        free.listen(QHostAddress::LocalHost, 0);
        UserDefaults::standard().set(DoduzezLauncher::portKey, static_cast<qint64>(free.serverPort()));
        return true;
    }();
    return DoduzezLauncher::shared();
}

// Stops the shared board server when a test ends, also when an assertion ends it early.
struct ServerStop {
    ~ServerStop() { DoduzezLauncher::shared().stop(); }
};

bool visibleAt(QWidget* window, double opacity) {
    return window->isVisible() && qFuzzyCompare(window->windowOpacity() + 1, opacity + 1);
}

// What each page is doing, for a failure message: a page that never got a renderer process has no URL
// and no process yet.
std::string pageStates(DoduzezWindow& board) {
    std::string text;
    for (QWebEngineView* view : {board.mirrorPageView(), board.interactiveView()}) {
        const QWebEnginePage* page = view->page();
        text += "\n  " + page->url().toString().toStdString() + (page->isLoading() ? " loading" : " loaded") +
                ", renderer process " + std::to_string(page->renderProcessPid());
    }
    return text;
}

bool mirrorPageArrived(DoduzezWindow& board) {
    return evaluate(board.mirrorPageView(), "document.body && document.body.className").value_or(QVariant()) ==
           QVariant("espejo");
}

bool interactivePageArrived(DoduzezWindow& board) {
    return evaluate(board.interactiveView(), "document.getElementById('barra') && document.getElementById('barra').hidden")
               .value_or(QVariant()) == QVariant(false);
}

// First in the file, so that the web engine starts here as it does at the program's first recording:
// its first pages sometimes stall, and the board must still show both.
TEST(DoduzezWindowOnX11, FirstRecordingShowsBothPages) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    board.park();
    board.show();
    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board) && interactivePageArrived(board); },
                                kPageWait));
    board.endRecording();
}

TEST(DoduzezWindowOnX11, PreparesParksShowsAndHidesTheBoard) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    int fronts = 0;
    DoduzezWindow::bringBubblesToFront = [&] { ++fronts; };

    EXPECT_EQ(board.windowID(), std::nullopt);
    board.show();
    EXPECT_FALSE(board.shown);

    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    const auto id = board.windowID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 0));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 0));
    EXPECT_EQ(board.mirrorWindow()->geometry(), Screens::toQt(screen->visibleFrame).toAlignedRect());

    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, kPageWait))
        << launcher().state->message.toStdString();

    board.park();
    EXPECT_FALSE(board.mirrorWindow()->isVisible());
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    board.show();
    EXPECT_TRUE(board.shown);
    EXPECT_EQ(fronts, 1);
    EXPECT_TRUE(test::waitUntil([&] { return visibleAt(board.interactiveWindow(), 1); }, 30s));
    board.park(); // shown: stays
    EXPECT_TRUE(board.mirrorWindow()->isVisible());

    // Showing again during the fade-out keeps the board up.
    board.hide();
    test::pump(100ms);
    board.show();
    EXPECT_TRUE(test::waitUntil(
        [&] { return visibleAt(board.mirrorWindow(), 1) && visibleAt(board.interactiveWindow(), 1); }, 15s));
    test::pump(500ms); // longer than the fade-out would have lasted
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 1));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 1));

    board.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !board.mirrorWindow()->isVisible(); }, 15s));
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    // A second recording keeps the same mirror window; the end hides the board at once.
    board.prepare(*screen);
    EXPECT_EQ(board.windowID(), id);
    board.show();
    board.endRecording();
    EXPECT_FALSE(board.shown);
    // Off the screen, where the board may draw its next pages ahead.
    for (QWidget* window : {board.mirrorWindow(), board.interactiveWindow()}) {
        EXPECT_TRUE(!window->isVisible() || window->testAttribute(Qt::WA_DontShowOnScreen));
        EXPECT_FALSE(window->windowHandle()->isExposed());
    }

    DoduzezWindow::bringBubblesToFront = nullptr;
}

// The screen as the X server holds it.
QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `area` within `tolerance` of `colour` in every channel.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24) {
    int found = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            found += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                     std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    }
    return found;
}

void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// Draws a horizontal line with the real pointer, from (x0, y) to (x1, y).
void drawWithTheMouse(int x0, int x1, int y) {
    std::string moves = "mousemove " + std::to_string(x0) + " " + std::to_string(y) + " sleep 0.1 mousedown 1";
    for (int x = x0; x <= x1; x += 20) {
        moves += " sleep 0.02 mousemove " + std::to_string(x) + " " + std::to_string(y);
    }
    xdotool(moves + " sleep 0.1 mouseup 1");
}

// Shows the board as Control-B does during a recording, and waits for both pages.
void showBoard(DoduzezWindow& board) {
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    board.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return interactivePageArrived(board) && mirrorPageArrived(board); }, kPageWait))
        << pageStates(board);
}

TEST(DoduzezWindowOnX11, TheTeacherSeesTheBoardAndTheStrokeOnScreenWithAndWithoutACompositor) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    ASSERT_NO_FATAL_FAILURE(showBoard(board));
    ASSERT_TRUE(test::waitUntil([&] { return visibleAt(board.interactiveWindow(), 1); }, 15s));
    const QRect frame = board.interactiveWindow()->geometry();
    const QColor chalk(0xF3, 0xEF, 0xE6); // the first colour of the board's pen
    const QColor red(0xFF, 0x45, 0x3A); // one of the toolbar's colours

    QProcess compositor;
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        if (composited) {
            compositor.setProgram(QStringLiteral("xcompmgr"));
            compositor.setArguments({QStringLiteral("-n")});
            compositor.start();
            ASSERT_TRUE(compositor.waitForStarted(5000));
            test::pump(500ms);
        }
        const int y = frame.top() + (composited ? 500 : 350);
        const QRect line(frame.left() + 600, y - 3, 300, 7);
        EXPECT_TRUE(test::waitUntil([&] { return pixelsNear(grabScreen(), frame.adjusted(0, 0, 0, 240 - frame.height()), red) > 40; }, 20s))
            << "the toolbar is not on screen";
        EXPECT_EQ(pixelsNear(grabScreen(), line, chalk), 0);
        drawWithTheMouse(line.left() - 20, line.right() + 20, y);
        EXPECT_TRUE(test::waitUntil([&] { return pixelsNear(grabScreen(), line, chalk) > line.width() * 3; }, 20s))
            << "the stroke is not on screen";
        grabScreen().save(QCoreApplication::applicationDirPath() + (composited ? "/board-composited.png" : "/board.png"));
    }
    ::kill(static_cast<pid_t>(compositor.processId()), SIGTERM);
    compositor.waitForFinished(5000);
    board.endRecording();
}

// Headless Chromium standing for a tablet, driven through the DevTools protocol on a pipe (fd 3 in,
// fd 4 out, messages ended by NUL).
class HeadlessTablet {
public:
    HeadlessTablet() {
        if (::pipe2(toBrowser_, O_CLOEXEC) != 0 || ::pipe2(fromBrowser_, O_CLOEXEC) != 0) {
            return;
        }
        process_.setProgram(QStringLiteral("chromium"));
        process_.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                               "--disable-component-update", "--disable-sync", "--no-first-run",
                               "--user-data-dir=" + QString::fromStdString(profile_.path().string()),
                               "--remote-debugging-pipe", "about:blank"});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        const int in = toBrowser_[0];
        const int out = fromBrowser_[1];
        process_.setChildProcessModifier([in, out] {
            const int high = ::fcntl(in, F_DUPFD, 10);
            const int highOut = ::fcntl(out, F_DUPFD, 10);
            ::dup2(high, 3);
            ::dup2(highOut, 4);
        });
        process_.start();
        ::close(toBrowser_[0]);
        ::close(fromBrowser_[1]);
        toBrowser_[0] = fromBrowser_[1] = -1;
    }

    ~HeadlessTablet() {
        process_.kill();
        process_.waitForFinished(5000);
        for (const int fd : {toBrowser_[0], toBrowser_[1], fromBrowser_[0], fromBrowser_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Opens a page of the given size; false when the browser does not answer.
    bool open(const QUrl& url, int width, int height) {
        const QJsonObject target = call("Target.createTarget", {{"url", "about:blank"}});
        const QJsonObject attached = call("Target.attachToTarget", {{"targetId", target.value("targetId")}, {"flatten", true}});
        session_ = attached.value("sessionId").toString();
        if (session_.isEmpty()) {
            return false;
        }
        call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", true}}, session_);
        return call("Page.navigate", {{"url", url.toString(QUrl::FullyEncoded)}}, session_).contains("frameId");
    }

    QJsonValue evaluate(const QString& expression) {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_)
            .value("result").toObject().value("value");
    }

    void mouse(const QString& type, double x, double y) {
        call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", type == "mouseReleased" ? 0 : 1}, {"clickCount", 1}},
             session_);
    }

private:
    QJsonObject call(const QString& method, const QJsonObject& params, const QString& session = {}) {
        const int id = ++lastId_;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty()) {
            message.insert("sessionId", session);
        }
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        if (::write(toBrowser_[1], bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) {
            return {};
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            for (qsizetype end = buffer_.indexOf('\0'); end >= 0; end = buffer_.indexOf('\0')) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (answer.value("id").toInt() == id) {
                    return answer.value("result").toObject();
                }
            }
            pollfd wait{fromBrowser_[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char chunk[65536];
                const ssize_t n = ::read(fromBrowser_[0], chunk, sizeof chunk);
                if (n <= 0) {
                    return {};
                }
                buffer_.append(chunk, n);
            }
        }
        return {};
    }

    test::TempDir profile_;
    QProcess process_;
    int toBrowser_[2]{-1, -1};
    int fromBrowser_[2]{-1, -1};
    QByteArray buffer_;
    QString session_;
    int lastId_ = 0;
};

// The bounding box of the pixels near `colour`.
QRect areaOf(const QImage& image, const QRect& within, const QColor& colour) {
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (pixelsNear(image, QRect(x, y, 1, 1), colour) > 0) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

// The screen's windows redirected to pixmaps of their own, as a screen capture has them, while this lives.
class RedirectedScreen {
public:
    RedirectedScreen() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_composite_redirect_subwindows(connection_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~RedirectedScreen() { xcb_disconnect(connection_); }
    RedirectedScreen(const RedirectedScreen&) = delete;
    RedirectedScreen& operator=(const RedirectedScreen&) = delete;

    // The pixel at the middle of a window, as its pixmap (or its window manager's frame's) holds it, read without
    // the toolkit's event loop running; nothing until the window is mapped (waited for at most 10 s).
    std::optional<QRgb> middleOf(xcb_window_t window) {
        QElapsedTimer waited;
        waited.start();
        while (!viewable(window)) {
            if (waited.elapsed() > 10'000) {
                return std::nullopt;
            }
            ::usleep(10'000);
        }
        xcb_window_t top = window;
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr);
            const xcb_window_t parent = tree != nullptr ? tree->parent : root_;
            free(tree);
            if (parent == root_) {
                break;
            }
            top = parent;
        }
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, top, 0, 0), nullptr);
        std::optional<QRgb> pixel;
        if (geometry != nullptr && origin != nullptr) {
            const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
            xcb_composite_name_window_pixmap(connection_, top, pixmap);
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap,
                              static_cast<int16_t>(origin->dst_x + geometry->width / 2),
                              static_cast<int16_t>(origin->dst_y + geometry->height / 2), 1, 1, ~0u),
                nullptr);
            if (image != nullptr && xcb_get_image_data_length(image) == 4) {
                uint32_t value = 0;
                std::memcpy(&value, xcb_get_image_data(image), 4);
                pixel = qRgb(qRed(value), qGreen(value), qBlue(value));
            }
            free(image);
            xcb_free_pixmap(connection_, pixmap);
        }
        free(geometry);
        free(origin);
        return pixel;
    }

private:
    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool shows = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return shows;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// A window mapped while the screen is captured holds, until its client paints, a copy of the screen where it
// appears, our panels too; the capture records the mirror from its first frame. Read before the toolkit has had
// a chance to paint, the mirror holds its own ground, not what lay beneath; then, beneath the interactive window,
// the page the recording is meant to get.
TEST(DoduzezWindowOnX11, TheBoardOpensOnItsOwnGroundNotOnACopyOfTheScreen) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    // Something unmistakable beneath, as our panels would be.
    const QColor beneath(0xFF, 0x00, 0xFF);
    QWidget cover;
    cover.setPalette(QPalette(beneath));
    cover.setAutoFillBackground(true);
    cover.setWindowFlag(Qt::FramelessWindowHint);
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    const QPoint middle = QGuiApplication::primaryScreen()->geometry().center();
    ASSERT_TRUE(test::waitUntil([&] { return grabScreen().pixelColor(middle) == beneath; }, 15s));

    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, kPageWait))
        << launcher().state->message.toStdString();
    board.park();
    // Mapped at once, not from a later turn of the event loop, on which the toolkit could paint first.
    ASSERT_TRUE(test::waitUntil([&] {
        return !FloatingPanel::stillWithdrawing(*board.mirrorWindow()) &&
               !FloatingPanel::stillWithdrawing(*board.interactiveWindow());
    }, 15s));
    RedirectedScreen capture;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        board.show();
        const std::optional<QRgb> shown = capture.middleOf(static_cast<xcb_window_t>(board.mirrorWindow()->winId()));
        ASSERT_TRUE(shown.has_value()) << "the mirror was not mapped";
        const QColor ground = board.mirrorWindow()->palette().color(QPalette::Window);
        EXPECT_EQ(QColor(*shown).name().toStdString(), ground.name().toStdString());
        const QColor page(0x0F, 0x2A, 0x21); // the ground the board's page draws
        std::optional<QRgb> drawn;
        EXPECT_TRUE(test::waitUntil([&] {
            drawn = capture.middleOf(static_cast<xcb_window_t>(board.mirrorWindow()->winId()));
            return drawn && std::abs(qRed(*drawn) - page.red()) <= 2 && std::abs(qGreen(*drawn) - page.green()) <= 2 &&
                   std::abs(qBlue(*drawn) - page.blue()) <= 2;
        }, 30s)) << "the mirror shows " << (drawn ? QColor(*drawn).name().toStdString() : "nothing") << pageStates(board);
        board.hide();
        ASSERT_TRUE(test::waitUntil([&] {
            return !board.mirrorWindow()->isVisible() && !FloatingPanel::stillWithdrawing(*board.mirrorWindow()) &&
                   !FloatingPanel::stillWithdrawing(*board.interactiveWindow());
        }, 15s));
    }
    board.endRecording();
}

// A portrait tablet joins with the board's key, draws a circle, and the recorded mirror shows it round.
TEST(DoduzezWindowOnX11, ACircleDrawnOnAPortraitTabletStaysRoundOnTheRecordedBoard) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    ASSERT_NO_FATAL_FAILURE(showBoard(board));
    // Only the recorded mirror on screen, so its pixels are what the video gets.
    board.interactiveWindow()->hide();

    HeadlessTablet tablet;
    ASSERT_TRUE(tablet.open(launcher().pageUrl("desde=app"), 600, 1000));
    ASSERT_TRUE(test::waitUntil([&] { return tablet.evaluate("document.getElementById('barra').hidden") == QJsonValue(false); }, 30s));
    // The page shows where a tablet joins, key included.
    EXPECT_TRUE(test::waitUntil([&] {
        return tablet.evaluate("document.getElementById('direccion').textContent").toString().contains("#clave=" + launcher().accessKey());
    }, 10s) || tablet.evaluate("document.getElementById('direccion').textContent").toString().isEmpty()); // no LAN here

    const double cx = 300;
    const double cy = 500;
    const double r = 120;
    tablet.mouse("mousePressed", cx + r, cy);
    for (int step = 1; step <= 48; ++step) {
        const double angle = step * 2 * M_PI / 48;
        tablet.mouse("mouseMoved", cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    tablet.mouse("mouseReleased", cx + r, cy);

    const QColor chalk(0xF3, 0xEF, 0xE6);
    const QRect frame = board.mirrorWindow()->geometry();
    // The mirror follows the pen as it goes: the whole circle has arrived once it is as high as wide.
    QRect circle;
    const auto round = [&] { return std::abs(static_cast<double>(circle.width()) / circle.height() - 1.0) < 0.1; };
    EXPECT_TRUE(test::waitUntil([&] {
        circle = areaOf(grabScreen(), frame.adjusted(0, 0, 0, -frame.height() / 8), chalk);
        return circle.width() > 300 && round();
    }, 20s));
    grabScreen().save(QCoreApplication::applicationDirPath() + "/board-tablet-circle.png");
    EXPECT_NEAR(static_cast<double>(circle.width()) / circle.height(), 1.0, 0.1) << circle.width() << "x" << circle.height();

    // A tablet with a wrong key sees no board and is told so.
    HeadlessTablet stranger;
    QUrl wrong = launcher().pageUrl("desde=app");
    wrong.setFragment("clave=" + DoduzezLauncher::newAccessKey());
    ASSERT_TRUE(stranger.open(wrong, 600, 1000));
    EXPECT_TRUE(test::waitUntil([&] {
        return stranger.evaluate("document.getElementById('aviso').textContent").toString().contains("clave de acceso");
    }, 30s));
    board.endRecording();
}

// At a recording's start the board is ordered out as soon as the capture is set up, usually while its
// pages are still on their way; showing it later must still bring both pages.
TEST(DoduzezWindowOnX11, PagesOrderedOutWhileLoadingArriveWhenTheBoardShows) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, kPageWait))
        << launcher().state->message.toStdString();
    board.park();
    test::pump(1500ms);

    board.show();
    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, kPageWait)) << pageStates(board);
    EXPECT_TRUE(test::waitUntil([&] { return interactivePageArrived(board); }, kPageWait))
        << pageStates(board);

    board.endRecording();
}

// Drawing both pages off the screen holds the GUI thread for a while: at a recording's end the board draws
// them again only when they were reloaded, after the teacher saw them, not after a recording without the board.
TEST(DoduzezWindowOnX11, OnlyPagesTheTeacherSawAreDrawnAgainAtTheEndOfARecording) {
    ASSERT_TRUE(launcher().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    const auto drawingOffScreen = [&] {
        QWidget* mirror = board.mirrorWindow();
        return mirror->isVisible() && mirror->testAttribute(Qt::WA_DontShowOnScreen);
    };
    board.warmUp();
    // A page's content can show before the web engine reports its load finished.
    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded() && board.pagesDrawn(); }, kPageWait))
        << pageStates(board);

    board.prepare(*screen);
    board.park();
    board.endRecording();
    EXPECT_FALSE(drawingOffScreen()) << "a recording without the board";

    board.prepare(*screen);
    board.park();
    board.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return mirrorPageArrived(board) && interactivePageArrived(board); }, kPageWait))
        << pageStates(board);
    // Both pages are loaded afresh, then drawn off the screen.
    int reloaded = 0;
    for (QWebEngineView* view : {board.mirrorPageView(), board.interactiveView()}) {
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, &board, [&](bool ok) { reloaded += ok ? 1 : 0; });
    }
    board.endRecording();
    EXPECT_TRUE(drawingOffScreen()) << "a recording that showed the board";
    EXPECT_TRUE(test::waitUntil([&] { return reloaded >= 2; }, kPageWait)) << pageStates(board);

    board.prepare(*screen);
    board.park();
    board.endRecording();
    EXPECT_FALSE(drawingOffScreen()) << "the reloaded pages were drawn already";
}

// A board server on the launcher's port that leaves the first requests for the mirror page unanswered
// (until it is told to answer them); with a hanging picture, the mirror page asks for a picture that never
// comes.
class StallingServer : public QObject {
public:
    int mirrorRequests = 0;
    int unanswered = 1;
    bool hangingPicture = false;

    bool listen(int port) {
        // The previous test's server may still be letting the port go.
        return test::waitUntil([&] { return server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port)); }, 10s);
    }

    // Answers the mirror requests left unanswered whose connections are still open.
    void answerHeld() {
        for (const QPointer<QTcpSocket>& socket : held_) {
            if (socket != nullptr && socket->state() == QAbstractSocket::ConnectedState) {
                reply(*socket, "text/html", "<body class=espejo></body>");
            }
        }
        held_.clear();
    }

    StallingServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

private:
    void answer(QTcpSocket* socket) {
        const QByteArray request = socket->peek(socket->bytesAvailable());
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        socket->readAll();
        const QByteArray target = request.split(' ').value(1);
        QByteArray type = "text/html";
        QByteArray body;
        if (target.startsWith("/api/info")) {
            type = "application/json";
            body = R"({"lanAddresses":[],"usuario":)" + QByteArray::number(::getuid()) + "}";
        } else if (target.contains("vista=espejo")) {
            if (++mirrorRequests <= unanswered) {
                held_.emplace_back(socket); // left without an answer, the connection open
                return;
            }
            body = hangingPicture ? "<body class=espejo><img src=/colgada.png></body>" : "<body class=espejo></body>";
        } else if (target.startsWith("/colgada.png")) {
            return;
        } else if (target.contains("desde=app")) {
            body = "<body><div id=barra></div></body>";
        }
        reply(*socket, type, body);
    }

    static void reply(QTcpSocket& socket, const QByteArray& type, const QByteArray& body) {
        const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
        socket.write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket.disconnectFromHost();
    }

    QTcpServer server_;
    std::vector<QPointer<QTcpSocket>> held_;
};

TEST(DoduzezWindowOnX11, PageThatStallsOnScreenIsAskedForAgain) {
    StallingServer server;
    ASSERT_TRUE(server.listen(launcher().port()));
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);

    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, kPageWait));
    EXPECT_GE(server.mirrorRequests, 2);
    // The other page loads on its own: on a busy machine it can come after the mirror.
    EXPECT_TRUE(test::waitUntil([&] { return interactivePageArrived(board); }, kPageWait));
    EXPECT_TRUE(board.isLoaded());
    board.endRecording();
}

// A page whose document has come is in use, though a picture of it never arrives: it is not asked for again.
TEST(DoduzezWindowOnX11, PageInUseIsNotAskedForAgainWhileAPictureOfItHangs) {
    StallingServer server;
    server.unanswered = 0;
    server.hangingPicture = true;
    ASSERT_TRUE(server.listen(launcher().port()));
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    board.show();

    // A busy machine can make the board ask again before the document comes; once it has come, never.
    ASSERT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, kPageWait)) << pageStates(board);
    const int asked = server.mirrorRequests;
    test::pump(6s); // longer than a page may go without progress
    EXPECT_TRUE(board.mirrorPageView()->page()->isLoading());
    EXPECT_EQ(server.mirrorRequests, asked);
    EXPECT_TRUE(mirrorPageArrived(board));
    board.endRecording();
}

// A shown board goes on asking for a page after its first retries are spent, until the page comes.
TEST(DoduzezWindowOnX11, ShownBoardGoesOnAskingForAPageThatDoesNotCome) {
    StallingServer server;
    server.unanswered = 4; // the first request and three retries
    ASSERT_TRUE(server.listen(launcher().port()));
    DoduzezWindow board(freshProfile());
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    board.show();

    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, 120s)) << pageStates(board);
    EXPECT_GE(server.mirrorRequests, 5);
    EXPECT_TRUE(board.isLoaded());
    board.endRecording();
}

// A prepared board stops asking for a page that does not come, and counts as not loaded. A page that still
// comes is kept: the board counts itself loaded and does not ask again when it shows. One that never comes
// is asked for anew at the next show.
TEST(DoduzezWindowOnX11, PreparedBoardGivesUpOnAPageThatDoesNotCome) {
    for (const bool comesLate : {true, false}) {
        SCOPED_TRACE(comesLate ? "the page comes late" : "the page never comes");
        StallingServer server;
        server.unanswered = 1000;
        ASSERT_TRUE(server.listen(launcher().port()));
        DoduzezWindow board(freshProfile());
        const auto screen = Screens::main();
        ASSERT_TRUE(screen);
        board.prepare(*screen);

        // The retries are bounded; then the board counts as not loaded, as after a failed page.
        ASSERT_TRUE(test::waitUntil([&] { return server.mirrorRequests > 0; }, 30s));
        ASSERT_TRUE(test::waitUntil([&] { return !board.isLoaded(); }, 150s));
        int asked = server.mirrorRequests;
        EXPECT_GE(asked, 2);
        EXPECT_LE(asked, 6);

        if (comesLate) {
            ASSERT_TRUE(test::waitUntil([&] { return interactivePageArrived(board); }, kPageWait));
            server.answerHeld();
            EXPECT_TRUE(
                test::waitUntil([&] { return mirrorPageArrived(board) && board.isLoaded(); }, kPageWait))
                << pageStates(board);
            asked = server.mirrorRequests;
            board.show();
            test::pump(3s);
            EXPECT_EQ(server.mirrorRequests, asked);
            EXPECT_TRUE(mirrorPageArrived(board));
        } else {
            test::pump(6s);
            EXPECT_EQ(server.mirrorRequests, asked);
            server.unanswered = 0;
            board.show();
            EXPECT_TRUE(test::waitUntil(
                [&] { return mirrorPageArrived(board) && interactivePageArrived(board); }, kPageWait));
        }
        board.endRecording();
    }
}

} // namespace
} // namespace zelvo
