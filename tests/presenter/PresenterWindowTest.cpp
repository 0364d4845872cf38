#include "presenter/PresenterWindow.h"

#include "platform/defaults/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <optional>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// The settings of this test program live in a folder of their own, set before any test makes them.
class PresenterSettings : public ::testing::Environment {
public:
    void SetUp() override {
        static test::TempDir folder;
        UserDefaults::setStandardFile(folder.path() / "defaults.json");
    }
};

[[maybe_unused]] const auto* const presenterSettings = ::testing::AddGlobalTestEnvironment(new PresenterSettings());

// A camera bubble that records what the presenter window asks of it.
class FakeBubble : public PresenterCamera {
public:
    std::optional<Bubble> bubble = Bubble{Rect(1600, 100, 220, 220), true, 0};
    bool visible = true;
    bool covered = false;
    int lent = 0;
    int takenBack = 0;
    int pictureCalls = 0;
    bool noPicture = false; // a bubble whose camera has nothing to lend yet

    std::optional<Bubble> captureInfo() const override {
        return visible && !covered ? bubble : std::nullopt;
    }
    std::optional<Bubble> captureInfoIgnoringCover() const override { return visible ? bubble : std::nullopt; }
    Picture lendPreview() override {
        ++lent;
        if (noPicture) {
            return nullptr;
        }
        return [this] {
            ++pictureCalls;
            QImage frame(64, 36, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::darkGreen);
            return frame;
        };
    }
    void takeBackPreview() override {
        if (takenBack < lent) {
            ++takenBack;
        }
    }
    void setCoveredByPresenter(bool on) override { covered = on; }
};

Screen screenOf(double width, double height) {
    Screen screen;
    screen.displayID = 3;
    screen.frame = Rect(0, 0, width, height);
    screen.visibleFrame = screen.frame;
    return screen;
}

void expectBox(const PresenterWindow::Box& box, const Rect& rect, double radius, const char* what) {
    EXPECT_EQ(box.rect, rect) << what << ": " << box.rect.toString();
    EXPECT_NEAR(box.radius, radius, 1e-9) << what;
}

// The presenter window with a fake bubble; ends any layout and waits out any flight afterwards.
class PresenterWindowTest : public ::testing::Test {
protected:
    void SetUp() override { PresenterWindow::setCameraSource(&camera); }
    void TearDown() override {
        PresenterWindow::reset();
        test::waitUntil([] { return !window().isBusy(); }, 5s);
        test::pump(900ms); // flights still under way finish on the parked panel
        PresenterWindow::setCameraSource(nullptr);
    }

    static PresenterWindow& window() { return PresenterWindow::shared(); }

    // Enters and waits for the box to land.
    void enterAndLand(PresenterStyle style) {
        window().enter(screen, style);
        ASSERT_TRUE(window().isFull());
        ASSERT_TRUE(test::waitUntil([] { return !window().isBusy(); }, 5s));
    }

    FakeBubble camera;
    Screen screen = screenOf(1920, 1080);
};

} // namespace

TEST(PresenterLayout, TargetBoxes) {
    struct Case {
        double width;
        double height;
        PresenterStyle style;
        Rect box;
        double radius;
    };
    const Case cases[] = {
        {1920, 1080, PresenterStyle::full, Rect(0, 0, 1920, 1080), 0},
        {1920, 1080, PresenterStyle::framed, Rect(153, 86, 1614, 908), 40.824},
        {1920, 1080, PresenterStyle::sideRight, Rect(1046, 75, 807, 930), 40.32},
        {1920, 1080, PresenterStyle::sideLeft, Rect(67, 75, 807, 930), 40.32},
        {1440, 900, PresenterStyle::framed, Rect(115, 109, 1210, 682), 30.618},
        {1440, 900, PresenterStyle::sideLeft, Rect(50, 63, 606, 774), 30.24},
        // Wider than 16:9: the height limits the box.
        {2560, 1080, PresenterStyle::framed, Rect(473, 86, 1614, 908), 40.824},
    };
    for (const Case& c : cases) {
        const auto box = PresenterWindow::targetBox({c.width, c.height}, c.style);
        EXPECT_EQ(box.rect, c.box) << c.width << "×" << c.height << " " << static_cast<int>(c.style) << ": "
                                   << box.rect.toString();
        EXPECT_NEAR(box.radius, c.radius, 1e-9) << c.width << "×" << c.height << " " << static_cast<int>(c.style);
    }
}

TEST(PresenterLayout, BubbleBoxesAndNameTags) {
    const Rect display(1920, 0, 1440, 900);
    expectBox(PresenterWindow::bubbleBox({Rect(2020, 50, 220, 220), true, 0}, display), Rect(100, 50, 220, 220), 110,
              "circle, on a second screen");
    expectBox(PresenterWindow::bubbleBox({Rect(2020, 50, 266, 200), false, 0.2}, display), Rect(100, 50, 266, 200), 44,
              "rounded rectangle");
    expectBox(PresenterWindow::bubbleBox({Rect(2020, 50, 200, 300), false, 0.5}, display), Rect(100, 50, 200, 300),
              100, "fully rounded ends");

    struct Case {
        PresenterWindow::Box box;
        double size;
        double margin;
        double maxWidth;
    };
    const Case cases[] = {
        {PresenterWindow::targetBox({1920, 1080}, PresenterStyle::framed), 30, 40.824, 968.4},
        {PresenterWindow::targetBox({1920, 1080}, PresenterStyle::full), 30, 43.2, 1152},
        {PresenterWindow::targetBox({1440, 900}, PresenterStyle::framed), 24, 30.618, 726},
        {{Rect(0, 0, 300, 200), 5}, 14, 8, 180},
    };
    for (const Case& c : cases) {
        const auto layout = PresenterWindow::nameTagLayout(c.box);
        EXPECT_EQ(layout.size, c.size) << c.box.rect.toString();
        EXPECT_NEAR(layout.margin, c.margin, 1e-9) << c.box.rect.toString();
        EXPECT_NEAR(layout.maxWidth, c.maxWidth, 1e-9) << c.box.rect.toString();
    }
}

// Mapped once at the start and kept, empty, until the recording ends: a layout never maps it anew while the
// capture runs.
TEST_F(PresenterWindowTest, PreparedPanelStaysInEmptyUntilReset) {
    PresenterWindow::prepare(screen);
    const std::optional<uint32_t> id = PresenterWindow::windowID();
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, 0u);
    EXPECT_TRUE(window().isPanelShown());
    EXPECT_EQ(window().look().panelAlpha, 0);

    PresenterWindow::park();
    EXPECT_TRUE(window().isPanelShown());
    EXPECT_EQ(window().look().panelAlpha, 0);
    window().enter(screen, PresenterStyle::sideRight);
    ASSERT_TRUE(test::waitUntil([] { return !window().isBusy(); }, 5s));
    int called = 0;
    window().exit([&called] { ++called; });
    ASSERT_TRUE(test::waitUntil([&called] { return called == 1; }, 5s));
    EXPECT_TRUE(window().isPanelShown());
    EXPECT_EQ(window().look().panelAlpha, 0);
    EXPECT_EQ(PresenterWindow::windowID(), id);

    PresenterWindow::reset();
    EXPECT_FALSE(window().isPanelShown());
    PresenterWindow::prepare(screen);
    EXPECT_EQ(PresenterWindow::windowID(), id);
    PresenterWindow::reset();
}

TEST_F(PresenterWindowTest, FramedFliesOutOfTheBubbleAndBackWithOneCallback) {
    window().enter(screen, PresenterStyle::framed);
    EXPECT_TRUE(window().isFull());
    EXPECT_TRUE(window().isBusy());
    EXPECT_EQ(window().style(), PresenterStyle::framed);
    EXPECT_TRUE(camera.covered);
    EXPECT_EQ(camera.lent, 1);
    EXPECT_TRUE(window().isPanelShown());
    EXPECT_EQ(window().look().panelAlpha, 1);
    // The box starts on the bubble's picture, ringed by the border.
    EXPECT_EQ(window().look().box, Rect(1600, 100, 220, 220));
    EXPECT_EQ(window().look().radius, 110);
    EXPECT_EQ(window().look().borderOpacity, 1);

    ASSERT_TRUE(test::waitUntil([] { return !window().isBusy(); }, 5s));
    const PresenterLook& landed = window().look();
    EXPECT_EQ(landed.box, Rect(153, 86, 1614, 908));
    EXPECT_NEAR(landed.radius, 40.824, 1e-9);
    EXPECT_NEAR(landed.shadowOpacity, 0.55, 1e-9);
    EXPECT_EQ(landed.borderOpacity, 0);
    EXPECT_TRUE(test::waitUntil([] { return window().look().backdropAlpha == 1 && window().look().tintAlpha == 1; }));
    EXPECT_GT(camera.pictureCalls, 0);

    int called = 0;
    window().exit([&called] { ++called; });
    EXPECT_FALSE(window().isFull());
    EXPECT_TRUE(window().isBusy());
    EXPECT_EQ(called, 0);
    ASSERT_TRUE(test::waitUntil([&called] { return called > 0; }, 5s));
    test::pump(300ms);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(window().isBusy());
    EXPECT_EQ(window().look().box, Rect(1600, 100, 220, 220));
    EXPECT_EQ(window().look().backdropAlpha, 0);
    EXPECT_EQ(camera.takenBack, 1);
    EXPECT_FALSE(camera.covered);
    EXPECT_FALSE(window().isPanelShown());
}

TEST_F(PresenterWindowTest, FullAndSideStylesLandInTheirBoxesWithoutBackdrop) {
    struct Case {
        PresenterStyle style;
        Rect box;
        double radius;
        double shadow;
    };
    const Case cases[] = {
        {PresenterStyle::full, Rect(0, 0, 1920, 1080), 0, 0},
        {PresenterStyle::sideRight, Rect(1046, 75, 807, 930), 40.32, 0.55},
        {PresenterStyle::sideLeft, Rect(67, 75, 807, 930), 40.32, 0.55},
    };
    for (const Case& c : cases) {
        enterAndLand(c.style);
        EXPECT_EQ(window().look().box, c.box) << static_cast<int>(c.style);
        EXPECT_NEAR(window().look().radius, c.radius, 1e-9) << static_cast<int>(c.style);
        EXPECT_NEAR(window().look().shadowOpacity, c.shadow, 1e-9) << static_cast<int>(c.style);
        EXPECT_EQ(window().look().backdropAlpha, 0) << static_cast<int>(c.style);
        int called = 0;
        window().exit([&called] { ++called; });
        ASSERT_TRUE(test::waitUntil([&called] { return called == 1; }, 5s));
    }
    EXPECT_EQ(camera.lent, 3);
    EXPECT_EQ(camera.takenBack, 3);
}

TEST_F(PresenterWindowTest, EnterWithoutAVisibleBubbleShowsNothing) {
    camera.visible = false;
    window().enter(screen, PresenterStyle::framed);
    EXPECT_FALSE(window().isFull());
    EXPECT_EQ(camera.lent, 0);

    camera.visible = true;
    camera.covered = true; // already covered, by the column scene say
    window().enter(screen, PresenterStyle::framed);
    EXPECT_FALSE(window().isFull());

    camera.covered = false;
    PresenterWindow::setCameraSource(nullptr);
    window().enter(screen, PresenterStyle::framed);
    EXPECT_FALSE(window().isFull());
    EXPECT_EQ(camera.lent, 0);
}

TEST_F(PresenterWindowTest, SceneChangeDuringTheEntryFlightLeavesTheLayout) {
    int called = 0;
    window().exit([&called] { ++called; });
    EXPECT_EQ(called, 1) << "nothing shown: the continuation runs at once";

    window().enter(screen, PresenterStyle::framed);
    // Exit refused while flying: the continuation runs at once, and its entry is refused too.
    window().exit([&called] {
        ++called;
        window().enter(std::nullopt, PresenterStyle::sideLeft);
    });
    EXPECT_EQ(called, 2);
    EXPECT_TRUE(window().isFull());
    ASSERT_TRUE(test::waitUntil([] { return !window().isBusy(); }, 5s));
    EXPECT_EQ(window().look().box, Rect(153, 86, 1614, 908));
    EXPECT_EQ(camera.lent, 1);
}

TEST_F(PresenterWindowTest, ExitAfterTheBubbleWasHiddenFadesThePanelOut) {
    enterAndLand(PresenterStyle::framed);
    camera.visible = false;
    int called = 0;
    window().exit([&called] { ++called; });
    ASSERT_TRUE(test::waitUntil([&called] { return called > 0; }, 5s));
    test::pump(200ms);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(window().look().panelAlpha, 0);
    EXPECT_EQ(window().look().box, Rect(153, 86, 1614, 908)) << "the box did not fly";
    EXPECT_EQ(camera.takenBack, 1);
    EXPECT_FALSE(camera.covered);
    EXPECT_FALSE(window().isPanelShown());
}

TEST_F(PresenterWindowTest, ResetMidFlightEndsAtOnceAndTheFlightsFinishQuietly) {
    window().enter(screen, PresenterStyle::framed);
    PresenterWindow::reset();
    EXPECT_FALSE(window().isFull());
    EXPECT_FALSE(window().isBusy());
    EXPECT_FALSE(window().isPanelShown());
    EXPECT_EQ(camera.takenBack, 1);
    EXPECT_FALSE(camera.covered);
    test::pump(1000ms);
    EXPECT_FALSE(window().isBusy());
    EXPECT_FALSE(window().isPanelShown());

    // Reset while flying back: the exit's continuation still runs, once.
    enterAndLand(PresenterStyle::sideRight);
    int called = 0;
    window().exit([&called] { ++called; });
    PresenterWindow::reset();
    EXPECT_EQ(camera.takenBack, 2);
    ASSERT_TRUE(test::waitUntil([&called] { return called > 0; }, 5s));
    test::pump(300ms);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(camera.covered);

    // A new entry right after a reset takes over a flight still under way; the old continuation runs
    // once, and the new layout stays.
    enterAndLand(PresenterStyle::framed);
    int oldCalled = 0;
    window().exit([&oldCalled] { ++oldCalled; });
    PresenterWindow::reset();
    window().enter(screen, PresenterStyle::full);
    ASSERT_TRUE(test::waitUntil([&oldCalled] { return oldCalled > 0; }, 5s));
    ASSERT_TRUE(test::waitUntil([] { return !window().isBusy(); }, 5s));
    test::pump(300ms);
    EXPECT_EQ(oldCalled, 1);
    EXPECT_TRUE(window().isFull());
    EXPECT_TRUE(camera.covered);
    EXPECT_TRUE(window().isPanelShown());
    EXPECT_EQ(window().look().box, Rect(0, 0, 1920, 1080));
}

TEST_F(PresenterWindowTest, ABubbleWithoutPictureIsStillCoveredAndGivenBack) {
    camera.noPicture = true;
    enterAndLand(PresenterStyle::full);
    EXPECT_TRUE(camera.covered);
    EXPECT_EQ(camera.lent, 1);
    int called = 0;
    window().exit([&called] { ++called; });
    ASSERT_TRUE(test::waitUntil([&called] { return called == 1; }, 5s));
    EXPECT_EQ(camera.takenBack, 1);
    EXPECT_FALSE(camera.covered);
}
