#include "app/SingleInstance.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenDrawing.h"
#include "platform/media/PixelBuffer.h"
#include "recording/ZoomProcessor.h"
#include "PipeWireCameraFixture.h"
#include "DesktopBeneath.h"
#include "NoiseDesktop.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QWidget>
#include <QWindow>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// The real program records over a desktop showing a known still picture (or, on a root of one colour,
// that colour) while a script walks the moments of a recording. Every recorded pixel outside what the
// program puts in the video on purpose (the camera bubbles, the phone, the presenter's camera box with its
// name tag, the strokes, the cursor) must be that desktop: never one of our windows, a stale copy of one,
// or black. ZELVO_TEST_DESKTOP names the desktop beneath ("fondo-con-imagen", "fondo-de-un-color",
// "ventana-de-escritorio", the default). While the board comes, shows and goes, each pixel may also be the
// board as its mirror window draws it, or the board fading over the desktop. Moments that change the whole
// picture on purpose (the presenter's framed and column scenes, zoom) are not compared with the picture,
// except the zoom once settled, compared with the picture as the program's zoom geometry crops it; in them,
// as in every other frame, none of our own windows may show, except under the framed layout, which covers
// our panels on the screen as well and is not checked at all. The spotlight is compared all along: once
// settled with the picture as the program's spotlight dims it, while it comes and goes with anything
// between the picture and that.
namespace zelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, the program's host clock

constexpr int width = 1920;
constexpr int height = 1080;

double seconds(Clock::time_point time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

// One of the program's windows that the video must leave out, as the screen showed it.
struct ShownWindow {
    QRect rect;
    QString title;
    xcb_window_t client = XCB_WINDOW_NONE;
    // The window the server composites: the client itself, or the manager's frame around it.
    xcb_window_t top = XCB_WINDOW_NONE;
    // It stands for another window of the program (WM_TRANSIENT_FOR): the board's interactive window does.
    bool transient = false;
};

// The program's mapped windows, read from the server, with their titles.
std::vector<ShownWindow> programWindows(int64_t pid) {
    std::vector<ShownWindow> found;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return found;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return value;
    };
    const xcb_atom_t wmPid = atom("_NET_WM_PID");
    const xcb_atom_t wmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const auto cardinal = [&](xcb_window_t window) -> std::optional<uint32_t> {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        }
        free(reply);
        return value;
    };
    const auto transient = [c](xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool stands = reply != nullptr && xcb_get_property_value_length(reply) >= 4;
        free(reply);
        return stands;
    };
    const auto title = [&](xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmName, utf8, 0, 256), nullptr);
        QString text;
        if (reply != nullptr) {
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        }
        free(reply);
        return text;
    };
    const auto children = [c](xcb_window_t window) {
        std::vector<xcb_window_t> list;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
            const xcb_window_t* first = xcb_query_tree_children(tree);
            list.assign(first, first + xcb_query_tree_children_length(tree));
            free(tree);
        }
        return list;
    };
    for (const xcb_window_t top : children(root)) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        free(attributes);
        if (!viewable) {
            continue;
        }
        // The window itself, or the client inside a window manager's frame.
        std::optional<xcb_window_t> client;
        if (cardinal(top) == static_cast<uint32_t>(pid)) {
            client = top;
        } else {
            for (const xcb_window_t inner : children(top)) {
                if (cardinal(inner) == static_cast<uint32_t>(pid)) {
                    client = inner;
                }
            }
        }
        if (!client) {
            continue;
        }
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *client), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, *client, root, 0, 0), nullptr);
        if (geometry != nullptr && origin != nullptr) {
            const QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            found.push_back({rect.intersected(QRect(0, 0, width, height)), title(*client), *client, top,
                             transient(*client)});
        }
        free(geometry);
        free(origin);
    }
    xcb_disconnect(c);
    return found;
}

// The windows captured on their own and composited into the video: the camera bubbles and the phone.
bool recordedOnPurpose(const ShownWindow& window) {
    return window.title == QStringLiteral("Cámara") || window.title == QStringLiteral("Segunda cámara") ||
           window.title == QStringLiteral("Celular");
}

// The program's windows that must never reach the video: all but the ones recorded on purpose (the
// bubbles and the phone, captured on their own) and the screen-sized ones (the countdown, the overlays, the presenter
// panel and the board, checked through the picture instead).
std::vector<ShownWindow> ownWindows(int64_t pid) {
    std::vector<ShownWindow> windows = programWindows(pid);
    std::erase_if(windows, [](const ShownWindow& window) {
        const bool screenSized = window.rect.width() * window.rect.height() > 0.8 * width * height;
        return screenSized || recordedOnPurpose(window);
    });
    return windows;
}

// Those of the program's windows that the video shows on purpose, where they stand on the screen.
std::vector<QRect> overlayRects(int64_t pid) {
    std::vector<QRect> rects;
    for (const ShownWindow& window : programWindows(pid)) {
        if (recordedOnPurpose(window) && !window.rect.isEmpty()) {
            rects.push_back(window.rect);
        }
    }
    return rects;
}

// The board's mirror window while it is mapped.
std::optional<ShownWindow> boardMirror(int64_t pid) {
    for (const ShownWindow& window : programWindows(pid)) {
        if (window.title == QStringLiteral("Zelvo Doduzez") && !window.transient && !window.rect.isEmpty()) {
            return window;
        }
    }
    return std::nullopt;
}

// The board as its mirror window draws it, where it stands on a screen-sized picture (transparent elsewhere);
// a null picture while no mirror shows or when its pixels could not be read. Read from the mirror's own
// pixels (the capture has redirected it), since on the screen the board's interactive window covers it.
QImage boardLook(const std::optional<ShownWindow>& mirror) {
    if (!mirror) {
        return {};
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QImage look;
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, mirror->client, mirror->top, 0, 0), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, mirror->client), nullptr);
    if (!xcb_connection_has_error(c) && origin != nullptr && geometry != nullptr) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, mirror->top, pixmap);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, origin->dst_x, origin->dst_y, geometry->width,
                             geometry->height, ~0u),
            nullptr);
        if (image != nullptr &&
            xcb_get_image_data_length(image) == static_cast<int>(geometry->width) * geometry->height * 4) {
            const QImage pixels(xcb_get_image_data(image), geometry->width, geometry->height, geometry->width * 4,
                                QImage::Format_RGB32);
            look = QImage(width, height, QImage::Format_ARGB32);
            look.fill(Qt::transparent);
            QPainter painter(&look);
            painter.drawImage(mirror->rect.topLeft(), pixels);
        }
        free(image);
        xcb_free_pixmap(c, pixmap);
    }
    free(origin);
    free(geometry);
    xcb_disconnect(c);
    return look;
}

// The camera bubble's rectangle on the screen.
std::optional<QRect> bubbleRect(int64_t pid) {
    for (const ShownWindow& window : programWindows(pid)) {
        if (window.title == QStringLiteral("Cámara") && !window.rect.isEmpty()) {
            return window.rect;
        }
    }
    return std::nullopt;
}

// A presenter camera box, in screen pixels (the program places it in points with y up).
QRect screenRect(const Rect& box) {
    return QRect(static_cast<int>(box.minX()), static_cast<int>(height - box.maxY()), static_cast<int>(box.width()),
                 static_cast<int>(box.height()));
}

// The control bar's phone and second-camera buttons, found from its red "Terminar" button, the last of its
// row: before it stand the material, script, phone, board, discard and restart buttons (36 points wide, 6
// apart), a separator 7 wide, and the second camera's button.
struct BarButtons {
    QPoint phone;
    QPoint secondCamera;
};

std::optional<BarButtons> barButtons(const QImage& screen, const std::vector<ShownWindow>& windows) {
    const auto red = [&](int x, int y) {
        const QRgb pixel = screen.pixel(x, y);
        return std::abs(qRed(pixel) - 229) + std::abs(qGreen(pixel) - 72) + std::abs(qBlue(pixel) - 77) < 24;
    };
    // The button's rows above and below its glyph and text are red from one rounded side to the other: the
    // longest runs of red in our windows on the lower half of the screen. Its middle lies between the first
    // and the last of them.
    int longest = 0;
    int left = 0;
    int first = 0;
    int last = 0;
    for (const ShownWindow& window : windows) {
        const QRect area = window.rect & QRect(0, screen.height() / 2, screen.width(), screen.height() / 2);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right();) {
                if (!red(x, y)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x <= area.right() && red(x, y)) {
                    ++x;
                }
                const int length = x - start;
                if (length > longest + 2) {
                    longest = length;
                    left = start;
                    first = last = y;
                } else if (length >= longest - 2 && std::abs(start - left) <= 2) {
                    last = y;
                }
            }
        }
    }
    if (longest < 60) {
        return std::nullopt;
    }
    const int middle = (first + last + 1) / 2;
    return BarButtons{QPoint(left - 108, middle), QPoint(left - 289, middle)};
}

// What a moment's frames show once it has settled: the desktop, zoomed, or dimmed by the spotlight.
enum class Look { desktop, zoomed, dimmed };

// One step of the script: what the teacher does, and what the video may show besides the desktop while
// it lasts.
struct Moment {
    std::string name;
    std::function<void()> act;
    std::chrono::milliseconds lasts;
    // Whole picture changed on purpose: not compared with the desktop.
    bool wholePicture = false;
    // Parts the program draws into the video on purpose during this moment.
    std::vector<QRect> drawn = {};
    // The time after which its frames are compared with the desktop as the program transforms it once
    // settled (zoomed, dimmed by the spotlight, or neither).
    std::optional<std::chrono::milliseconds> settled = std::nullopt;
    Look look = Look::desktop;
    // The board shows, comes or goes meanwhile: where its mirror stands, the video may show the board as the
    // mirror draws it, or the board fading over the desktop.
    bool board = false;
    // The spotlight fades in or out meanwhile: until settled, each pixel may lie anywhere between the desktop
    // and the desktop as the spotlight dims it.
    bool spotlight = false;
};

// The part of the screen the program's zoom shows once settled, with the pointer resting at `rest`: its
// own zoom geometry, stepped at the frame rate until nothing moves.
QRectF settledZoomCrop(QPoint rest) {
    ZoomProcessor zoom;
    zoom.configure(Rect(0, 0, width, height));
    zoom.setLevel(2.0); // the default zoom level
    zoom.setFollow(true);
    zoom.update(Point{double(rest.x()), double(height - rest.y())}, {});
    zoom.setEnabled(true);
    for (int frame = 0; frame < 30 * 10; ++frame) {
        zoom.step(frame / 30.0);
    }
    const ZoomProcessor::Animation& settled = zoom.animation();
    const double cropWidth = width / settled.scale;
    const double cropHeight = height / settled.scale;
    // Normalised with y up: the top of the crop is its far edge from the bottom.
    return QRectF(settled.center.x * width - cropWidth / 2, height - (settled.center.y * height + cropHeight / 2),
                  cropWidth, cropHeight);
}

// The desktop as the program's spotlight dims it once settled, with the pointer resting at `at`: its own
// compositor, stepped at the frame rate until nothing moves, rendering the desktop's picture.
QImage settledSpotlight(const QImage& desktop, QPoint at) {
    ZoomProcessor zoom;
    zoom.configure(Rect(0, 0, width, height));
    zoom.update(Point{double(at.x()), double(height - at.y())}, {});
    zoom.setSpotlight(true);
    for (int frame = 0; frame < 30 * 10; ++frame) {
        zoom.step(frame / 30.0);
    }
    const PixelBufferRef captured = PixelBuffer::allocate(width, height, PixelFormat::bgra);
    if (!captured) {
        return {};
    }
    const QImage picture = desktop.convertToFormat(QImage::Format_RGB32); // B, G, R, 255 in memory
    for (int y = 0; y < height; ++y) {
        std::memcpy(captured->data() + static_cast<std::ptrdiff_t>(y) * captured->stride(), picture.constScanLine(y),
                    static_cast<size_t>(width) * 4);
    }
    const std::optional<SampleBuffer> dimmed = zoom.render(captured, MediaTime(0, 30), MediaTime(1, 30));
    if (!dimmed) {
        return {};
    }
    return PixelBuffer::image(dimmed->pixelBuffer()).convertToFormat(QImage::Format_RGB32);
}

// Widens the range [low, high] of each pixel's channels to take in `picture`'s.
void spread(QImage& low, QImage& high, const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        auto* lowLine = reinterpret_cast<QRgb*>(low.scanLine(y));
        auto* highLine = reinterpret_cast<QRgb*>(high.scanLine(y));
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            lowLine[x] = qRgb(std::min(qRed(lowLine[x]), qRed(p)), std::min(qGreen(lowLine[x]), qGreen(p)),
                              std::min(qBlue(lowLine[x]), qBlue(p)));
            highLine[x] = qRgb(std::max(qRed(highLine[x]), qRed(p)), std::max(qGreen(highLine[x]), qGreen(p)),
                               std::max(qBlue(highLine[x]), qBlue(p)));
        }
    }
}

// A rectangle of the screen where the zoom shows it.
QRect zoomedRect(const QRect& r, const QRectF& crop) {
    const double scale = width / crop.width();
    return QRectF((r.x() - crop.x()) * scale, (r.y() - crop.y()) * scale, r.width() * scale, r.height() * scale)
        .toAlignedRect();
}

// The board's looks kept for the comparison: the first ones and the latest.
constexpr size_t boardLooksKept = 8;

// What happened during one moment of the recording, on the host clock.
struct Walked {
    const Moment* moment = nullptr;
    double from = 0;
    double to = 0;
    std::vector<QRect> allowed;
    std::vector<ShownWindow> windows;
    QImage screen; // the screen as the teacher saw it meanwhile
    double seen = 0; // when that was taken
    std::vector<QImage> boards; // for a moment of the board: each look it had meanwhile (boardLook)
    QImage allowedMask; // `allowed` painted white
};

class OwnWindowsInVideo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::pipewireRuns()) {
            GTEST_SKIP() << "needs the harness's PipeWire (tests/harness/env --pipewire) for the camera";
        }
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        ASSERT_FALSE(config.isEmpty()) << "runs inside tests/harness/env";
        QDir().mkpath(config + QStringLiteral("/zelvo-studio"));
        recordings = QDir::homePath() + QStringLiteral("/Videos/Zelvo Studio");
        hookLog = QDir::homePath() + QStringLiteral("/momentos.log");
        ASSERT_TRUE(test::publishTestCamera(camera));
        ASSERT_TRUE(test::publishTestCamera(secondCamera, QStringLiteral("camara_dos"),
                                            QStringLiteral("Cámara de documentos")));
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        for (QProcess* publisher : {&camera, &secondCamera}) {
            if (publisher->state() != QProcess::NotRunning) {
                publisher->terminate();
                publisher->waitForFinished(10'000);
            }
        }
    }

    void seed() {
        // A kit item (its panel shows at the start), teacher's notes (the teleprompter's card shows at the
        // start), a name for the presenter's tag, a second camera (its bubble shows at the start); no click
        // rings, which are drawn into the video.
        const QByteArray kit = QJsonDocument::fromJson(R"([{"id": "6F1C0A4E-1111-4C3B-9F00-0123456789AB",
            "kind": "link", "title": "Guía de la clase", "location": "https://example.com/guia"}])").toJson(QJsonDocument::Compact);
        QJsonObject settings{{"onboarded", true},
                             {"countdown", true},
                             {"mode", "screenCam"},
                             {"cameraID", "camara_prueba"},
                             {"secondCameraID", "camara_dos"},
                             {"cursorHighlight", false},
                             {"softShadow", false},
                             {"scriptText", QString(QStringLiteral("Notas del profesor que no salen en el video. ")).repeated(30)},
                             {"prompterOn", true},
                             {"presenterName", "Ana Pérez"},
                             {"presenterRole", "Profesora"},
                             {"showName", true},
                             {"kit.items", QJsonObject{{"$data", QString::fromLatin1(kit.toBase64())}}}};
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
        settings.insert(QStringLiteral("doduzez.puerto"), free.serverPort());
        QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelvo-studio/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
    }

    static QString state() { return SingleInstance().ask(QStringLiteral("state"), 1000).value_or(QString()); }

    static void press(const char* keys) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
    }

    static void pointer(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    // The host time of the first frame written, from the program's own notes.
    std::optional<double> firstFrame() const {
        QFile file(hookLog);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.endsWith(" primer cuadro")) {
                return line.split(' ').first().toDouble();
            }
        }
        return std::nullopt;
    }

    QProcess app;
    QProcess camera;
    QProcess secondCamera;
    QString recordings;
    QString hookLog;
};

// A picture's pixel as the three bytes of a decoded frame's.
inline std::array<uint8_t, 3> channels(QRgb c) {
    return {static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c))};
}

// Where two pictures differ in a pixel by more than the video's compression can explain.
// The largest difference of the three channels.
inline int distance(QRgb a, const uint8_t* b) {
    return std::max(std::max(std::abs(qRed(a) - b[0]), std::abs(qGreen(a) - b[1])), std::abs(qBlue(a) - b[2]));
}

inline bool differs(QRgb a, const uint8_t* b) { return distance(a, b) > 64; }

// A recorded pixel that is the board's, or the board's blended with the desktop's (the board fading in or out
// over it), as closely as the video's compression allows.
bool boardOverDesktop(QRgb desktop, QRgb board, const uint8_t* got) {
    if (qAlpha(board) == 0) {
        return false; // outside the board
    }
    const double d[3] = {double(qRed(desktop)), double(qGreen(desktop)), double(qBlue(desktop))};
    const double step[3] = {qRed(board) - d[0], qGreen(board) - d[1], qBlue(board) - d[2]};
    double along = 0;
    double length = 0;
    for (int i = 0; i < 3; ++i) {
        along += (got[i] - d[i]) * step[i];
        length += step[i] * step[i];
    }
    const double share = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
    const QRgb blend = qRgb(int(std::lround(d[0] + share * step[0])), int(std::lround(d[1] + share * step[1])),
                            int(std::lround(d[2] + share * step[2])));
    return !differs(blend, got);
}

// Where a recorded pixel lies further from the colours between `low` and `high`, channel by channel, than
// the video's compression can explain. Where the spotlight dims the desktop to about half, the picture's noise
// and the compression's errors shrink with it (at most 33 levels off in the runs seen, against 48 undimmed),
// and so does the room left for one of our panels, dimmed too, to pass for the desktop.
inline bool outside(QRgb low, QRgb high, const uint8_t* got, bool dimmed = false) {
    const auto away = [](int from, int to, int value) { return std::max(std::max(from - value, value - to), 0); };
    return std::max(std::max(away(qRed(low), qRed(high), got[0]), away(qGreen(low), qGreen(high), got[1])),
                    away(qBlue(low), qBlue(high), got[2])) > (dimmed ? 40 : 64);
}

inline bool matches(QRgb a, const uint8_t* b) { return distance(a, b) < 28; }

// Rows [0, height) shared between two threads, each given its half: a run compares about a thousand frames
// of 1080p, which alone took a core for over a minute.
template <typename Result, typename Rows>
Result inHalves(Rows rows, Result (*join)(Result, Result)) {
    Result upper;
    std::thread helper([&] { upper = rows(0, height / 2); });
    Result lower = rows(height / 2, height);
    helper.join();
    return join(upper, lower);
}

TEST_F(OwnWindowsInVideo, EveryMomentRecordsTheDesktopBeneath) {
    const std::optional<test::Beneath> beneath =
        test::beneathNamed(qEnvironmentVariable("ZELVO_TEST_DESKTOP", QStringLiteral("ventana-de-escritorio")).toStdString());
    ASSERT_TRUE(beneath.has_value()) << "unknown ZELVO_TEST_DESKTOP";
    const std::string label = test::combinationName(*beneath);
    std::cout << "desktop: " << label << std::endl;
    const QImage noise = test::noisePicture(width, height);
    test::DesktopPictureWindow desktop(noise);
    switch (*beneath) {
    case test::Beneath::rootPicture:
        test::setRootPicture(noise);
        break;
    case test::Beneath::rootColour:
        test::setRootColour(test::plainRootColour());
        break;
    case test::Beneath::desktopWindow:
        desktop.show();
        ASSERT_TRUE(test::waitUntil([&] { return desktop.windowHandle() && desktop.windowHandle()->isExposed(); }, 10s));
        break;
    }
    // What lies beneath our windows is what the screen shows before the program starts: the picture, or on
    // a plain root the colour the screen shows it in (a compositing manager paints such a root its own way).
    const QImage expected = test::settledScreen();
    ASSERT_EQ(expected.size(), QSize(width, height));
    if (*beneath != test::Beneath::rootColour) {
        ASSERT_EQ(expected, noise) << "the screen does not show the picture";
    } else {
        const QRgb colour = expected.pixel(width / 2, height / 2);
        for (int y = 0; y < height; y += 7) {
            for (int x = 0; x < width; x += 7) {
                ASSERT_EQ(expected.pixel(x, y), colour) << "the bare desktop is not one colour";
            }
        }
        std::cout << "the bare desktop shows " << QColor(colour).name().toStdString() << std::endl;
    }
    ASSERT_NO_FATAL_FAILURE(seed());

    const QPoint rest(24, 24); // the pointer waits here, away from everything
    ASSERT_NO_FATAL_FAILURE(pointer({QStringLiteral("mousemove"), QString::number(rest.x()), QString::number(rest.y())}));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELVO_TEST_HOOKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZELVO_TEST_HOOK_LOG"), hookLog);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/zelvo-studio"), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(test::waitUntil([] { return state() == QLatin1String("idle"); }, 60s));
    test::pump(1500ms);
    const int64_t pid = app.processId();
    // When the board's mirror was mapped and unmapped, on the host clock: told with a failing frame. Only the
    // watch writes it, and it is read once the watch has been joined.
    std::vector<std::pair<double, bool>> mirrorMaps;
    std::jthread mirrorWatch([&](std::stop_token stop) {
        bool mapped = false;
        while (!stop.stop_requested()) {
            if (boardMirror(pid).has_value() != mapped) {
                mapped = !mapped;
                mirrorMaps.emplace_back(seconds(Clock::now()), mapped);
            }
            std::this_thread::sleep_for(50ms);
        }
    });

    // The countdown, then the recording: the script starts as the first frames are taken.
    press("ctrl+g");
    ASSERT_TRUE(test::waitUntil([] { return state() == QLatin1String("recording"); }, 60s));
    std::optional<QRect> bubble;
    ASSERT_TRUE(test::waitUntil([&] { return (bubble = bubbleRect(pid)).has_value(); }, 30s))
        << "the camera bubble never showed";
    // The presenter's camera box flies between the bubble and its place at the side; its name tag rides in it.
    const QRect side = screenRect(PresenterWindow::targetBox(Size{double(width), double(height)},
                                                             PresenterStyle::sideRight).rect);
    const QRect flight = side.united(*bubble).adjusted(-70, -70, 70, 70);
    const std::vector<QPoint> stroke{{500, 400}, {600, 450}, {700, 500}, {800, 420}};
    QRect strokes;
    for (const QPoint& point : stroke) {
        strokes |= QRect(point, QSize(1, 1));
    }
    strokes.adjust(-24, -24, 24, 24);
    const auto key = [](const char* keys) { return [keys] { press(keys); }; };
    std::optional<BarButtons> buttons;
    if (!test::waitUntil([&] { return (buttons = barButtons(test::screenNow(), ownWindows(pid))).has_value(); }, 20s)) {
        const auto shot = std::filesystem::temp_directory_path() / "zelvo-sin-barra.png";
        test::screenNow().save(QString::fromStdString(shot.string()));
        std::string shown;
        for (const ShownWindow& window : ownWindows(pid)) {
            shown += " \"" + window.title.toStdString() + "\" " + std::to_string(window.rect.x()) + "," +
                     std::to_string(window.rect.y()) + " " + std::to_string(window.rect.width()) + "x" +
                     std::to_string(window.rect.height());
        }
        FAIL() << "the control bar's \"Terminar\" never showed; our windows:" << shown << "; the screen in " << shot;
    }
    // A click on the bar, as the teacher does it; the pointer shows there meanwhile.
    const auto click = [&](QPoint at) {
        return [at, rest] {
            pointer({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove"),
                     QString::number(rest.x()), QString::number(rest.y())});
        };
    };
    const auto pointerAt = [](QPoint at) { return QRect(at, QSize(1, 1)).adjusted(-8, -8, 40, 40); };

    // The zoomed picture: the strokes and the pointer are zoomed with the screen beneath them.
    const QRectF crop = settledZoomCrop(rest);
    QImage zoomedExpected(width, height, QImage::Format_RGB32);
    {
        QPainter painter(&zoomedExpected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), expected, crop);
    }
    const std::vector<QRect> zoomDrawn{zoomedRect(strokes, crop),
                                       zoomedRect(QRect(rest, QSize(1, 1)).adjusted(-8, -8, 40, 40), crop)};
    // The dimmed picture, as the lowest and highest each pixel can be with the spotlight's centre two pixels
    // off the pointer either way (the soft edge then moves a little); and while the spotlight fades, the
    // range between that and the desktop.
    QImage dimmedLow = settledSpotlight(expected, rest);
    ASSERT_FALSE(dimmedLow.isNull());
    QImage dimmedHigh = dimmedLow;
    for (const QPoint off : {QPoint(-2, -2), QPoint(2, -2), QPoint(-2, 2), QPoint(2, 2)}) {
        const QImage shifted = settledSpotlight(expected, rest + off);
        ASSERT_FALSE(shifted.isNull());
        spread(dimmedLow, dimmedHigh, shifted);
    }
    QImage fadingLow = dimmedLow;
    QImage fadingHigh = dimmedHigh;
    spread(fadingLow, fadingHigh, expected);

    const std::vector<Moment> moments{
        {"inicio y cuenta atrás", [] {}, 2500ms},
        {"antes de dibujar", key("ctrl+d"), 1500ms},
        {"dibujando",
         [&] {
             QStringList path{QStringLiteral("mousemove"), QString::number(stroke[0].x()), QString::number(stroke[0].y()),
                              QStringLiteral("mousedown"), QStringLiteral("1")};
             for (const QPoint& point : stroke) {
                 path << QStringLiteral("mousemove") << QString::number(point.x()) << QString::number(point.y());
             }
             path << QStringLiteral("mouseup") << QStringLiteral("1");
             pointer(path);
         },
         1500ms, false, {strokes}},
        {"después de Listo",
         [&] {
             press("ctrl+d");
             pointer({QStringLiteral("mousemove"), QString::number(rest.x()), QString::number(rest.y())});
         },
         2000ms},
        {"escena 3", key("ctrl+3"), 3000ms, false, {flight}},
        {"escena 1", key("ctrl+1"), 2000ms, false, {flight}},
        // The framed layout covers the screen, our panels below its level too: nothing to compare.
        {"escena 2", key("ctrl+2"), 2500ms, true, {QRect(0, 0, width, height)}},
        {"escena 4", key("ctrl+4"), 2500ms, true, {QRect(0, 0, width, height)}},
        // On a loaded desktop the framed layout can still be flying out when this begins.
        {"de vuelta a la escena 1", key("ctrl+1"), 2000ms, true, {QRect(0, 0, width, height)}},
        {"marca", key("ctrl+m"), 2000ms},
        {"material oculto", key("ctrl+k"), 1500ms},
        {"material de nuevo", key("ctrl+k"), 1500ms},
        // Each window recorded on purpose is gone from the video by the next moment, which has not it.
        {"segunda cámara oculta", click(buttons->secondCamera), 1500ms, false, {pointerAt(buttons->secondCamera)}},
        {"celular", click(buttons->phone), 2000ms, false, {pointerAt(buttons->phone)}},
        {"sin celular", click(buttons->phone), 1500ms, false, {pointerAt(buttons->phone)}},
        {"segunda cámara de nuevo", click(buttons->secondCamera), 2000ms, false, {pointerAt(buttons->secondCamera)}},
        {"teleprompter", key("ctrl+t"), 2000ms},
        // Once the zoom has settled, the video shows the desktop as the zoom transforms it. The zoom moves a
        // step per recorded frame, at most a tenth of a second's worth: on a loaded machine, which records
        // fewer frames, it takes longer than its second.
        {"zoom", key("ctrl+z"), 4000ms, true, zoomDrawn, 3000ms, Look::zoomed},
        {"sin zoom", key("ctrl+z"), 3000ms, true, {}, 2000ms},
        // The spotlight dims the desktop around the resting pointer, our panels left out beneath it as ever (on
        // the screen they show dimmed); it fades in and out at the frame rate like the zoom. Once it has settled,
        // a still picture gives few frames: it stays on long enough for some.
        {"foco", key("ctrl+f"), 4500ms, false, {}, 1200ms, Look::dimmed, false, true},
        {"sin foco", key("ctrl+f"), 2500ms, false, {}, 1200ms, Look::desktop, false, true},
        // As the board comes and goes, each frame shows the desktop or the board, never our panels beneath it
        // nor a copy of the screen its windows held before they painted.
        {"pizarra abierta", key("ctrl+b"), 5000ms, false, {}, std::nullopt, Look::desktop, true},
        {"pizarra cerrada", key("ctrl+b"), 2500ms, false, {}, std::nullopt, Look::desktop, true},
        {"pausa", key("ctrl+p"), 2000ms},
        {"reanudada", key("ctrl+p"), 2500ms},
    };

    // The pixels of the strokes' colour (the first pen's) in their part of a picture of the screen: the desktop
    // beneath holds none of that colour.
    const auto strokePixels = [&strokes](const QImage& screen) {
        const QColor pen = ScreenDrawing::colors()[0];
        int count = 0;
        for (int y = strokes.top(); y <= strokes.bottom(); ++y) {
            for (int x = strokes.left(); x <= strokes.right(); ++x) {
                const QRgb pixel = screen.pixel(x, y);
                count += std::abs(qRed(pixel) - pen.red()) + std::abs(qGreen(pixel) - pen.green()) +
                                 std::abs(qBlue(pixel) - pen.blue()) <
                             60;
            }
        }
        return count;
    };
    std::optional<int> strokesShown; // as "Listo" left them

    std::vector<Walked> walked;
    std::vector<QRect> staying; // the strokes stay on the screen once drawn
    // The windows recorded on purpose as the last moment saw them: a moment that hides one shows it until then.
    std::vector<QRect> overlaysBefore;
    // Whether the screen shows the bare desktop on most of it: our panels cover only a little of it, the
    // board all of it.
    const auto desktopShows = [&expected](const QImage& screen) {
        int same = 0;
        int all = 0;
        for (int y = 40; y < height; y += 80) {
            for (int x = 40; x < width; x += 80) {
                ++all;
                same += differs(expected.pixel(x, y), channels(screen.pixel(x, y)).data()) ? 0 : 1;
            }
        }
        return 2 * same > all;
    };
    std::vector<QImage> boards; // the board's looks, read while it shows
    // A look of the board joins those the video may show. The mirror's pixels are the board's own: where our
    // other windows stood on the screen, their light pixels must not be in it.
    const auto noteBoard = [&](const QImage& look, const Walked& step) {
        if (look.isNull() || std::ranges::find(boards, look) != boards.end()) {
            return;
        }
        for (const ShownWindow& window : step.windows) {
            int own = 0;
            int held = 0;
            for (int y = window.rect.top(); y <= window.rect.bottom(); ++y) {
                const auto* seen = reinterpret_cast<const QRgb*>(step.screen.constScanLine(y));
                const auto* mirror = reinterpret_cast<const QRgb*>(look.constScanLine(y));
                for (int x = window.rect.left(); x <= window.rect.right(); ++x) {
                    if (std::min({qRed(seen[x]), qGreen(seen[x]), qBlue(seen[x])}) < 190 || qAlpha(mirror[x]) == 0) {
                        continue;
                    }
                    ++own;
                    held += matches(seen[x], channels(mirror[x]).data()) ? 1 : 0;
                }
            }
            EXPECT_FALSE(own > 150 && held > own / 10)
                << "the board's mirror holds our window \"" << window.title.toStdString() << "\"";
        }
        // The first looks and the latest.
        if (boards.size() == boardLooksKept) {
            boards.back() = look;
        } else {
            boards.push_back(look);
        }
    };
    for (const Moment& moment : moments) {
        Walked step;
        step.moment = &moment;
        step.from = seconds(Clock::now());
        moment.act();
        // The screen and our windows, as the teacher sees them once the moment has begun.
        test::pump(moment.lasts / 2);
        step.windows = ownWindows(pid);
        const std::vector<QRect> overlays = overlayRects(pid);
        step.screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        step.seen = seconds(Clock::now());
        // What the teacher marked stays on the screen whatever other windows of ours come and go, wherever
        // nothing covers it: the screen shows it as "Listo" left it.
        if (moment.name == "después de Listo") {
            strokesShown = strokePixels(step.screen);
            EXPECT_GT(*strokesShown, 200) << "the strokes show once drawn";
        } else if (strokesShown && !moment.wholePicture && !moment.board && !moment.spotlight &&
                   moment.look == Look::desktop) {
            EXPECT_GE(strokePixels(step.screen), *strokesShown / 2) << "the strokes are gone from the screen at \""
                                                                    << moment.name << "\"";
        }
        if (moment.board) {
            // The board's look once it shows, and every other look it takes until it is gone: a loaded machine
            // can show its own ground for seconds before the page paints, and the page after the key that hides
            // it. The moment that hides it lasts until its windows are off the screen.
            const bool hiding = !boards.empty();
            QImage look;
            if (!hiding) {
                ASSERT_TRUE(
                    test::waitUntil([&] { return !(look = boardLook(boardMirror(pid))).isNull(); }, 20s))
                    << "the board's mirror never showed";
                noteBoard(look, step);
            }
            const auto until = Clock::now() + moment.lasts / 2;
            // The moment lasts until the board is off the screen: its mirror unmapped (a look that could not
            // be read is no board gone), and the screen showing the desktop again where the board was, which
            // a compositing manager on a loaded machine repaints late. Until then the video may show it too.
            bool shown = true;
            while (Clock::now() < until || (hiding && shown)) {
                ASSERT_LT(Clock::now(), until + 30s) << "the board is still on the screen 30 s after it was hidden";
                test::pump(250ms);
                const std::optional<ShownWindow> mirror = boardMirror(pid);
                look = boardLook(mirror);
                noteBoard(look, step);
                shown = mirror.has_value() || !desktopShows(test::screenNow());
            }
            step.boards = boards;
        } else {
            test::pump(moment.lasts / 2);
        }
        step.to = seconds(Clock::now());
        step.allowed = moment.drawn;
        step.allowed.insert(step.allowed.end(), staying.begin(), staying.end());
        if (moment.name == "dibujando") {
            staying.push_back(strokes);
        }
        step.allowed.push_back(*bubble);
        step.allowed.insert(step.allowed.end(), overlays.begin(), overlays.end());
        step.allowed.insert(step.allowed.end(), overlaysBefore.begin(), overlaysBefore.end());
        overlaysBefore = overlays;
        step.allowed.push_back(QRect(rest, QSize(1, 1)).adjusted(-8, -8, 40, 40)); // the cursor
        step.allowedMask = QImage(width, height, QImage::Format_Grayscale8);
        step.allowedMask.fill(0);
        {
            QPainter painter(&step.allowedMask);
            for (const QRect& r : step.allowed) {
                painter.fillRect(r, Qt::white);
            }
        }
        walked.push_back(std::move(step));
    }
    press("ctrl+g");
    ASSERT_TRUE(test::waitUntil([] { return state() == QLatin1String("idle"); }, 180s));
    const QStringList videos = QDir(recordings).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(videos.size(), 1);
    const std::string video = (recordings + QLatin1Char('/') + videos.first()).toStdString();
    const std::optional<double> first = firstFrame();
    mirrorWatch.request_stop();
    mirrorWatch.join();
    ASSERT_TRUE(first.has_value()) << "the program noted no first frame";

    for (const Walked& step : walked) {
        std::cout << step.moment->name << ": from " << step.from - *first << " s on the file's clock" << std::endl;
    }
    // Each frame's time in the file, in display order.
    std::vector<double> times;
    {
        FILE* probe = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + video + "'").c_str(), "r");
        ASSERT_NE(probe, nullptr);
        char line[64];
        while (fgets(line, sizeof line, probe) != nullptr) {
            times.push_back(std::atof(line));
        }
        pclose(probe);
        std::sort(times.begin(), times.end());
    }
    // The file keeps the host clock's pace, a pause included (it leaves a gap between two frames).
    const auto hostTime = [&](double fileTime) { return *first + fileTime; };

    // Each combination keeps its images apart.
    std::string folder = label;
    std::ranges::replace(folder, '/', '-');
    // Each run keeps its own: several suites can run the same combination at once.
    const auto saved =
        std::filesystem::temp_directory_path() /
        ("zelvo-ventanas-en-el-video-" + folder + "-" + std::to_string(QCoreApplication::applicationPid()));
    const auto keepVideo = [&] {
        std::error_code ignored;
        std::filesystem::create_directories(saved, ignored);
        std::filesystem::copy_file(video, saved / "video.mp4", std::filesystem::copy_options::skip_existing,
                                   ignored);
    };
    FILE* decoder = popen(("ffmpeg -v error -i '" + video + "' -fps_mode passthrough -vf scale=" + std::to_string(width) + ":" +
                           std::to_string(height) + " -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    QImage joined; // the masks of several near moments together
    size_t index = 0;
    int compared = 0;
    int skipped = 0;
    int settledCompared = 0;
    int dimmedCompared = 0;
    int fadingCompared = 0;
    double worst = 0;
    double worstBoard = 0; // of the frames near the board's moments
    double worstSpotlight = 0; // of the frames dimmed or fading
    std::string worstWhere; // the worst frame's moment and the rectangle its wrong pixels span
    bool failed = false;
    // The recorder repeats its last picture while the capture is quiet, and a loaded machine has held the
    // capture for most of a second after the board closed: a frame that only repeats the one before, which
    // passed, passes too, for up to kRepeatSeconds after the last frame that passed on its own.
    constexpr double kRepeatSeconds = 2.0;
    // Once the program acts on the key, the spotlight's fade comes within the comparison's reach in about half a
    // second of frames (at 30 frames a second it is over 95 % done after 0.4 s).
    constexpr double kEffectTransitionSeconds = 0.8;
    std::vector<uint8_t> previous;
    bool previousPassed = false;
    double passedAt = 0;
    int repeated = 0; // frames that passed as repeats only
    while (fread(frame.data(), 1, frame.size(), decoder) == frame.size()) {
        const double fileTime = index < times.size() ? times[index] : static_cast<double>(index) / 30.0;
        ++index;
        if (failed) {
            continue;
        }
        const double host = hostTime(fileTime);
        // The moments this frame may belong to: the program acts a little after a key, and effects settle.
        std::vector<const Walked*> near;
        for (const Walked& step : walked) {
            if (host >= step.from - 0.4 && host <= step.to + 0.6) {
                near.push_back(&step);
            }
        }
        if (near.empty()) {
            continue; // before the script began or after it ended: nothing taken to compare with
        }
        const std::string names = [&] {
            std::string text;
            for (const Walked* step : near) {
                text += (text.empty() ? "" : " / ") + step->moment->name;
            }
            return text;
        }();
        const auto fail = [&](const std::string& what, const QRect& region, const QImage* seen) {
            keepVideo();
            const QImage recorded = QImage(frame.data(), width, height, width * 3, QImage::Format_RGB888).copy();
            recorded.save(QString::fromStdString((saved / "grabado.png").string()));
            expected.save(QString::fromStdString((saved / "esperado.png").string()));
            if (seen != nullptr) {
                seen->save(QString::fromStdString((saved / "pantalla.png").string()));
            }
            for (size_t i = 0; i < boards.size(); ++i) {
                boards[i].save(QString::fromStdString((saved / ("pizarra-" + std::to_string(i + 1) + ".png")).string()));
            }

            std::string maps;
            for (const auto& [at, mapped] : mirrorMaps) {
                maps += (mapped ? " mapped at " : " unmapped at ") + std::to_string(at - *first) + " s";
            }
            ADD_FAILURE() << "frame " << index - 1 << " (" << fileTime << " s, " << names << "): " << what
                          << " at " << region.x() << "," << region.y() << " " << region.width() << "x"
                          << region.height() << "; images saved in " << saved
                          << "; the board's mirror, on the file's clock:" << maps;
            failed = true;
        };

        // None of our windows: where one sat on the screen and showed its own pixels, the frame must not
        // show those pixels.
        for (const Walked* step : near) {
            for (const ShownWindow& window : step->windows) {
                int own = 0;
                int copied = 0;
                for (int y = window.rect.top(); y <= window.rect.bottom(); ++y) {
                    const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                    const auto* seen = reinterpret_cast<const QRgb*>(step->screen.constScanLine(y));
                    const uint8_t* got = frame.data() + static_cast<size_t>(y) * width * 3;
                    const uchar* allowed = step->allowedMask.constScanLine(y);
                    for (int x = window.rect.left(); x <= window.rect.right(); ++x) {
                        const bool ours = allowed[x] != 0;
                        // Only the window's near-white pixels (its text and icons) count: its dark ground could
                        // pass for a dimmed or zoomed desktop, and the desktop's picture is never that light.
                        const bool light = std::min({qRed(seen[x]), qGreen(seen[x]), qBlue(seen[x])}) >= 190;
                        if (ours || !light || !differs(want[x], channels(seen[x]).data())) {
                            continue;
                        }
                        ++own;
                        copied += matches(seen[x], got + 3 * x) ? 1 : 0;
                    }
                }
                if (own > 150 && copied > own / 10) {
                    fail("our window \"" + window.title.toStdString() + "\" is in the video (" +
                             std::to_string(100 * copied / own) + " % of its own pixels)",
                         window.rect, &step->screen);
                    break;
                }
            }
            if (failed) {
                break;
            }
        }
        if (failed) {
            continue;
        }

        // Each moment near shows its look once settled; before that the desktop, anything between the desktop and
        // its dimmed picture while the spotlight fades, or, for a moment that changes the whole picture, nothing
        // known. A zoomed frame is compared only while no other look is near. A moment settles no sooner than the
        // effect's own transition after the test saw the screen in its middle: a machine loaded enough to make that
        // late handles the key late, and the effect moves a step per recorded frame from then on.
        std::vector<Look> looks;
        bool fading = false;
        bool moving = false;
        bool settledWhole = false;
        for (const Walked* step : near) {
            const Moment& moment = *step->moment;
            if (moment.settled &&
                host >= std::max(step->from + std::chrono::duration<double>(*moment.settled).count(),
                                 step->seen + kEffectTransitionSeconds)) {
                looks.push_back(moment.look);
                settledWhole = settledWhole || moment.wholePicture;
            } else if (moment.spotlight) {
                fading = true;
            } else if (moment.wholePicture) {
                moving = true;
            } else {
                looks.push_back(Look::desktop);
            }
        }
        const bool oneLook = !fading && std::ranges::all_of(looks, [&](Look l) { return l == looks.front(); });
        const bool zoomed = std::ranges::find(looks, Look::zoomed) != looks.end();
        if (moving || (zoomed && !oneLook)) {
            ++skipped;
            previousPassed = false;
            continue;
        }
        const Look look = oneLook ? looks.front() : Look::desktop;
        const bool spotlight = !oneLook || look == Look::dimmed;
        const QImage* low = &expected;
        const QImage* high = &expected;
        if (!oneLook) {
            low = &fadingLow;
            high = &fadingHigh;
            ++fadingCompared;
        } else if (look == Look::zoomed) {
            low = high = &zoomedExpected;
        } else if (look == Look::dimmed) {
            low = &dimmedLow;
            high = &dimmedHigh;
            ++dimmedCompared;
        }
        if (settledWhole) {
            ++settledCompared;
        }
        ++compared;
        // What any near moment allows.
        const QImage* mask = &near.front()->allowedMask;
        if (near.size() > 1) {
            joined = near.front()->allowedMask;
            for (size_t i = 1; i < near.size(); ++i) {
                const QImage& more = near[i]->allowedMask;
                for (int y = 0; y < height; ++y) {
                    uchar* line = joined.scanLine(y);
                    const uchar* add = more.constScanLine(y);
                    for (int x = 0; x < width; ++x) {
                        line[x] |= add[x];
                    }
                }
            }
            mask = &joined;
        }
        // The latest board moment near holds every look taken before it too.
        const std::vector<QImage>* shownBoards = nullptr;
        for (const Walked* step : near) {
            if (!step->boards.empty()) {
                shownBoards = &step->boards;
            }
        }
        struct Wrong {
            int64_t count = 0;
            int64_t fresh = 0; // of them, the pixels the frame before did not show
            QRect region;
        };
        const bool mayRepeat =
            previousPassed && previous.size() == frame.size() && fileTime - passedAt <= kRepeatSeconds;
        const auto wrongIn = [&](int from, int to) {
            Wrong found;
            for (int y = from; y < to; ++y) {
                const auto* lowLine = reinterpret_cast<const QRgb*>(low->constScanLine(y));
                const auto* highLine = reinterpret_cast<const QRgb*>(high->constScanLine(y));
                const auto* desktopLine = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                std::array<const QRgb*, boardLooksKept> boardLines{};
                const size_t boardCount = shownBoards != nullptr ? shownBoards->size() : 0;
                for (size_t i = 0; i < boardCount; ++i) {
                    boardLines[i] = reinterpret_cast<const QRgb*>((*shownBoards)[i].constScanLine(y));
                }
                const uchar* allowed = mask->constScanLine(y);
                const uint8_t* got = frame.data() + static_cast<size_t>(y) * width * 3;
                for (int x = 0; x < width; ++x) {
                    // Settled, the spotlight darkens all but its circle by half, and its soft edge less.
                    const bool dimmed =
                        oneLook && look == Look::dimmed && qGray(highLine[x]) < 0.9 * qGray(desktopLine[x]);
                    if (allowed[x] == 0 && outside(lowLine[x], highLine[x], got + 3 * x, dimmed) &&
                        std::none_of(boardLines.begin(), boardLines.begin() + boardCount, [&](const QRgb* line) {
                            return boardOverDesktop(desktopLine[x], line[x], got + 3 * x);
                        })) {
                        ++found.count;
                        found.region |= QRect(x, y, 1, 1);
                        const uint8_t* before = previous.data() + (got - frame.data()) + 3 * x;
                        found.fresh += !mayRepeat || std::abs(got[3 * x] - before[0]) > 8 ||
                                       std::abs(got[3 * x + 1] - before[1]) > 8 ||
                                       std::abs(got[3 * x + 2] - before[2]) > 8;
                    }
                }
            }
            return found;
        };
        const Wrong found = inHalves<Wrong>(
            wrongIn, +[](Wrong a, Wrong b) {
                return Wrong{a.count + b.count, a.fresh + b.fresh, a.region | b.region};
            });
        const int64_t wrong = found.count;
        const QRect region = found.region;
        const double share = static_cast<double>(wrong) / (static_cast<double>(width) * height);
        if (wrong > 0 && share > worst) {
            worstWhere = near.back()->moment->name + " at " + std::to_string(fileTime) + " s, " +
                         std::to_string(region.width()) + "x" + std::to_string(region.height()) + "+" +
                         std::to_string(region.x()) + "+" + std::to_string(region.y());
        }
        worst = std::max(worst, share);
        if (shownBoards != nullptr) {
            worstBoard = std::max(worstBoard, share);
        }
        if (spotlight) {
            worstSpotlight = std::max(worstSpotlight, share);
        }
        // A few stray pixels can come from the video's compression; a window or a box cannot hide in them.
        const bool passes = share <= 0.001;
        const bool repeats =
            !passes && static_cast<double>(found.fresh) / (static_cast<double>(width) * height) <= 0.001;
        previousPassed = passes || repeats;
        repeated += repeats ? 1 : 0;
        if (passes) {
            passedAt = fileTime;
        }
        previous = frame;
        if (!passes && !repeats) {
            keepVideo();
            if (look == Look::zoomed) {
                zoomedExpected.save(QString::fromStdString((saved / "esperado-con-zoom.png").string()));
            }
            if (spotlight) {
                dimmedLow.save(QString::fromStdString((saved / "esperado-con-foco.png").string()));
            }
            // The screen as the test saw it during the latest moment near: whether it showed the same.
            fail(std::to_string(share * 100) + " % of the pixels are not the desktop", region, &near.back()->screen);
        }
    }
    pclose(decoder);
    EXPECT_GT(compared, 100) << "too few frames compared with the desktop";
    // A loaded machine records few frames of a zoom that has stopped moving; a few show its crop.
    EXPECT_GE(settledCompared, 3) << "too few frames compared in the zoom's settled moments";
    // A loaded machine can record nothing for seconds; a still picture gives few frames anyway.
    EXPECT_GE(dimmedCompared, 1) << "no frame compared with the spotlight settled";
    std::cout << label << ": " << compared << " frames compared with the desktop (" << settledCompared
              << " of them zoomed or just back from the zoom, " << dimmedCompared
              << " dimmed by the spotlight, " << fadingCompared << " with the spotlight fading), " << skipped
              << " in moments that change the whole picture checked only for our windows; worst frame: "
              << worst * 100 << " % wrong pixels (" << worstBoard * 100 << " % as the board comes and goes, "
              << worstSpotlight * 100 << " % with the spotlight), " << repeated
              << " passed only as repeats of the frame before"
              << (worstWhere.empty() ? std::string() : "; worst in " + worstWhere) << std::endl;
}

} // namespace
} // namespace zelvo
