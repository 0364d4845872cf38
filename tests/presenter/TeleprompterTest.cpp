#include "presenter/Teleprompter.h"
#include "presenter/ScriptLayout.h"

#include "platform/core/HostClock.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvo;

namespace {

// The settings of this test program live in a folder of their own, set before any test makes them.
class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override {
        static test::TempDir folder;
        UserDefaults::setStandardFile(folder.path() / "defaults.json");
    }
};

[[maybe_unused]] const auto* const privateSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings());

QString longScript() {
    QString text;
    for (int line = 1; line <= 80; ++line) {
        text += QStringLiteral("Línea %1 del guion de la clase de hoy.\n").arg(line);
    }
    return text;
}

Screen screenAt(const Rect& frame) {
    Screen screen;
    screen.frame = frame;
    screen.visibleFrame = Rect(frame.minX(), frame.minY(), frame.width(), frame.height() - 30);
    return screen;
}

class TeleprompterTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.prompterSpeed = 32.0;
        prefs.prompterFont = 28.0;
        prefs.scriptText = longScript();
    }
    void TearDown() override {
        prompter.hide();
        prefs.scriptText = QString();
    }

    Prefs& prefs = Prefs::shared();
    Teleprompter& prompter = Teleprompter::shared();
    const Screen screen = screenAt(Rect(0, 0, 1600, 900));
};

} // namespace

TEST_F(TeleprompterTest, ShowsOnlyWithAScriptAndRunsItsTimerOnlyWhileShown) {
    for (const QString& blank : {QString(), QStringLiteral("  \n\t \n ")}) {
        prefs.scriptText = blank;
        EXPECT_FALSE(prompter.hasScript());
        prompter.show(screen);
        EXPECT_FALSE(prompter.visible);
        EXPECT_FALSE(prompter.timerRunning());
    }

    prefs.scriptText = QStringLiteral("\n  Hola  \n");
    EXPECT_TRUE(prompter.hasScript());
    prompter.toggle(screen);
    EXPECT_TRUE(prompter.visible);
    ASSERT_NE(prompter.panel(), nullptr);
    EXPECT_TRUE(prompter.panel()->isVisible());
    EXPECT_EQ(prompter.panel()->level(), FloatingPanel::statusLevel);
    EXPECT_TRUE(prompter.timerRunning());
    EXPECT_FALSE(prompter.playing) << "showing never starts the scroll";

    prompter.play();
    prompter.toggle(screen);
    EXPECT_FALSE(prompter.visible);
    EXPECT_FALSE(prompter.playing);
    EXPECT_FALSE(prompter.panel()->isVisible());
    EXPECT_FALSE(prompter.timerRunning());
}

TEST_F(TeleprompterTest, SpeedAndTextSizeStayWithinTheirBounds) {
    // Steps are plain functions: GCC 12's vptr check reads an unset object pointer when a call goes
    // through a pointer to a member function, and AddressSanitizer then reports a stack overflow.
    using Step = void (*)(Teleprompter&);
    const Step faster = [](Teleprompter& p) { p.faster(); };
    const Step slower = [](Teleprompter& p) { p.slower(); };
    const Step bigger = [](Teleprompter& p) { p.biggerText(); };
    const Step smaller = [](Teleprompter& p) { p.smallerText(); };
    struct Case {
        const char* what;
        double start;
        Step step;
        Published<double> Prefs::*setting;
        double expected;
    };
    const Case cases[] = {
        {"faster", 32, faster, &Prefs::prompterSpeed, 40},
        {"faster at the top", 140, faster, &Prefs::prompterSpeed, 140},
        {"faster near the top", 136, faster, &Prefs::prompterSpeed, 140},
        {"slower at the bottom", 8, slower, &Prefs::prompterSpeed, 8},
        {"slower near the bottom", 12, slower, &Prefs::prompterSpeed, 8},
        {"bigger", 28, bigger, &Prefs::prompterFont, 32},
        {"bigger at the top", 56, bigger, &Prefs::prompterFont, 56},
        {"smaller at the bottom", 16, smaller, &Prefs::prompterFont, 16},
        {"smaller near the bottom", 18, smaller, &Prefs::prompterFont, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (prefs.*c.setting) = c.start;
        c.step(prompter);
        EXPECT_EQ((prefs.*c.setting).get(), c.expected);
    }
}

TEST_F(TeleprompterTest, PanelSitsAtTheTopCentreAndGrowsDownwards) {
    prompter.show(screen);
    const Rect vf = screen.visibleFrame;
    const double w = 680; // half the visible width is wider
    const double h = Teleprompter::panelHeight(28);
    EXPECT_EQ(h, std::round(28 * 1.35 * 4 + 54));
    EXPECT_EQ(prompter.panel()->frame(), Rect(vf.midX() - w / 2, vf.maxY() - h - 6, w, h));

    const Rect before = prompter.panel()->frame();
    prompter.biggerText();
    const Rect after = prompter.panel()->frame();
    EXPECT_EQ(after.height(), Teleprompter::panelHeight(32));
    EXPECT_EQ(after.maxY(), before.maxY()) << "the top edge stays";
    EXPECT_EQ(after.minX(), before.minX());
    EXPECT_EQ(after.width(), before.width());

    // A narrow screen gives half its visible width.
    const Screen narrow = screenAt(Rect(-1000, 0, 1000, 700));
    prompter.show(narrow);
    EXPECT_EQ(prompter.panel()->frame().width(), 500);
}

TEST_F(TeleprompterTest, ScrollsAtTheSetSpeedAndStopsAtTheEnd) {
    prompter.show(screen);
    prompter.tick(HostClock::now() + 1); // paused: nothing moves
    EXPECT_EQ(prompter.scrollOffset(), 0);

    const double start = HostClock::now();
    prompter.play(start);
    prompter.tick(start + 0.5);
    prompter.tick(start + 1.5);
    EXPECT_NEAR(prompter.scrollOffset(), 1.5 * 32, 1.0);

    prompter.pause();
    prompter.tick(start + 2.5);
    EXPECT_NEAR(prompter.scrollOffset(), 1.5 * 32, 1.0);

    // Resuming counts from the moment of the click, not from the last step.
    const double resumed = start + 4.0;
    prompter.togglePlay(resumed);
    prefs.prompterSpeed = 100.0;
    prompter.tick(resumed + 0.5);
    EXPECT_NEAR(prompter.scrollOffset(), 1.5 * 32 + 0.5 * 100, 2.0);

    prompter.tick(resumed + 3600);
    EXPECT_FALSE(prompter.playing) << "the end of the script stops the scroll";
    const double end = prompter.scrollOffset();
    EXPECT_GT(end, 200);
    prompter.play(resumed + 3601);
    prompter.tick(resumed + 3601.1);
    EXPECT_FALSE(prompter.playing);
    EXPECT_EQ(prompter.scrollOffset(), end);
}

TEST_F(TeleprompterTest, AShortScriptStopsOnTheFirstStep) {
    prefs.scriptText = QStringLiteral("Hola");
    prompter.show(screen);
    const double now = HostClock::now();
    prompter.play(now);
    prompter.tick(now + 0.1);
    EXPECT_FALSE(prompter.playing);
    EXPECT_EQ(prompter.scrollOffset(), 0);
}

TEST_F(TeleprompterTest, ClickOnTheTextAndThePlayButtonToggleTheScroll) {
    prompter.show(screen);
    QWidget* text = prompter.scrollView();
    const QPointF at(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, at, text->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(text, &press);
    EXPECT_TRUE(prompter.playing);

    auto* play = prompter.panel()->findChild<PrompterControls*>()->playButton();
    EXPECT_EQ(play->text(), QStringLiteral("Pausar"));
    play->click();
    EXPECT_FALSE(prompter.playing);
    EXPECT_EQ(play->text(), QStringLiteral("Empezar"));
    QApplication::sendEvent(text, &press);
    EXPECT_TRUE(prompter.playing);
}

TEST_F(TeleprompterTest, TheWheelScrollsWithinTheTextAndTheScrollGoesOnFromThere) {
    prompter.show(screen);
    PrompterScrollView* view = prompter.scrollView();
    const auto wheel = [&](int notches) {
        QWheelEvent event(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    wheel(-2);
    const double down = prompter.scrollOffset();
    EXPECT_GT(down, 2 * 28);
    wheel(5);
    EXPECT_EQ(prompter.scrollOffset(), 0) << "not above the top";
    wheel(-2);
    EXPECT_EQ(prompter.scrollOffset(), down);

    const double start = HostClock::now();
    prompter.play(start);
    prompter.tick(start);
    prompter.tick(start + 1);
    EXPECT_NEAR(prompter.scrollOffset(), down + 32, 1.0);
    wheel(-1000);
    const double end = prompter.scrollOffset();
    EXPECT_LT(end, 80 * 2 * 28) << "not below the end";
    prompter.tick(start + 1.1);
    EXPECT_FALSE(prompter.playing) << "the end stops the scroll";
    EXPECT_EQ(prompter.scrollOffset(), end);
}

TEST_F(TeleprompterTest, ShowingAgainKeepsThePlaceOnTheSameScreenAndStartsOverOnAnother) {
    prompter.show(screen);
    const double now = HostClock::now();
    prompter.play(now);
    prompter.tick(now + 0.01);
    prompter.tick(now + 4);
    const double read = prompter.scrollOffset();
    ASSERT_GT(read, 100);
    const Rect placed = prompter.panel()->frame();

    prompter.show(screen);
    EXPECT_EQ(prompter.panel()->frame(), placed);
    EXPECT_NEAR(prompter.scrollOffset(), read, 1.0);
    EXPECT_TRUE(prompter.playing);

    // Dragged half over the screen's edge, it comes back whole.
    prompter.panel()->setFrame(placed.offsetBy(screen.visibleFrame.maxX() - placed.midX(), 0));
    prompter.show(screen);
    EXPECT_EQ(prompter.panel()->frame().maxX(), screen.visibleFrame.maxX());
    EXPECT_EQ(prompter.panel()->frame().minY(), placed.minY());

    const Screen other = screenAt(Rect(1600, 0, 1200, 800));
    prompter.show(other);
    const Rect moved = prompter.panel()->frame();
    EXPECT_EQ(moved.midX(), other.visibleFrame.midX());
    EXPECT_EQ(moved.maxY(), other.visibleFrame.maxY() - 6);
    EXPECT_EQ(prompter.scrollOffset(), 0);
}

TEST_F(TeleprompterTest, ShowingAndScrollingALongScriptLaysOutOnlyWhatIsRead) {
    // What showing and ten seconds of scrolling lay out, for a script of `lines` lines or one paragraph.
    const auto laidOut = [&](const QString& script) {
        prefs.scriptText = script;
        const qsizetype before =
            prompter.scrollView() != nullptr ? prompter.scrollView()->layout().charactersLaidOut() : 0;
        prompter.show(screen);
        prompter.panel()->repaint();
        const double start = HostClock::now();
        prompter.play(start);
        for (int tick = 1; tick <= 600; ++tick) {
            prompter.tick(start + tick / 60.0);
        }
        prompter.panel()->repaint();
        EXPECT_TRUE(prompter.playing) << "the end is far away";
        prompter.hide();
        return prompter.scrollView()->layout().charactersLaidOut() - before;
    };
    const QString line = QStringLiteral("Hoy vemos fracciones equivalentes con ejemplos de la vida diaria.\n");
    const qsizetype tenThousandLines = laidOut(line.repeated(10'000));
    const qsizetype fiveMegabytes = laidOut(line.repeated(5 * 1024 * 1024 / line.size()));
    EXPECT_EQ(prefs.scriptText->size(), Prefs::maxScriptLength) << "the setting keeps what fits";
    EXPECT_EQ(fiveMegabytes, tenThousandLines);
    EXPECT_LT(fiveMegabytes, 10'000);

    const QString words = QStringLiteral("fracciones equivalentes ");
    const qsizetype oneParagraph = laidOut(words.repeated(Prefs::maxScriptLength / words.size()));
    EXPECT_EQ(oneParagraph, laidOut(words.repeated(10'000)));
    EXPECT_LT(oneParagraph, 10 * ScriptLayout::pieceLength);
}

TEST_F(TeleprompterTest, OnlyWholeLinesShowAboveTheControls) {
    // Capital letters fill their line from the baseline up: any line cut by the bottom edge lights it.
    prefs.scriptText = QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH\n").repeated(60);
    prompter.show(screen);
    PrompterScrollView* view = prompter.scrollView();
    const QWidget* controls = prompter.panel()->findChild<PrompterControls*>();
    ASSERT_LE(view->geometry().bottom(), controls->geometry().top());
    const auto lit = [](const QImage& image, int row) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, row)) > 40) {
                return true;
            }
        }
        return false;
    };
    int shownRows = 0;
    for (int step = 0; step < 60; ++step) {
        view->scrollTo(100 + step);
        // The text alone, without the panel's ground.
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        SCOPED_TRACE(step);
        EXPECT_FALSE(lit(image, image.height() - 1)) << "a line cut by the bottom edge";
        for (int row = 0; row < image.height(); ++row) {
            shownRows += lit(image, row) ? 1 : 0;
        }
    }
    EXPECT_GT(shownRows, 60 * prefs.prompterFont) << "at least a line is shown at every step";
}
