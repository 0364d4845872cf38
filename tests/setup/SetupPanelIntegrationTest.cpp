#include "setup/SetupPanel.h"
#include "setup/SetupView.h"

#include "SetupFixture.h"
#include "TestSupport.h"

#include "classkit/ClassKit.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "platform/geometry/Screens.h"
#include "settings/Prefs.h"
#include "theme/SetupCard.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// The real panel on the harness display, with synthetic devices and a fake coordinator. The panel is
// made once for the whole program, so the test that looks at its first showing comes first.
class SetupPanelFitTest : public ::testing::Test {
protected:
    SetupPanelFitTest() {
        provider->setCameras({{"cam-a", "Cámara A", DeviceKind::video}}, "cam-a");
        provider->setMicrophones({{"mic-1", "Micrófono USB", DeviceKind::audio}});
        DeviceDiscovery::setProvider(provider);
        prefs.mode = RecordMode::screenCam;
        prefs.micID = QStringLiteral("mic-1");
        prefs.presenterStyle = PresenterStyle::sideLeft;
        ClassKit::shared().items = std::vector<KitItem>{};
    }
    ~SetupPanelFitTest() override {
        SetupPanel::shared().hide();
        ClassKit::shared().items = std::vector<KitItem>{};
        DeviceDiscovery::setProvider(nullptr);
    }

    const bool privateSettings = (test::usePrivateSettings(), true);
    Prefs& prefs = Prefs::shared();
    std::shared_ptr<SyntheticDeviceProvider> provider = std::make_shared<SyntheticDeviceProvider>();
    test::InstalledFakes fakes;
    SetupPanel& panel = SetupPanel::shared();

    SetupCard* card(const QString& key) const {
        for (SetupCard* found : panel.view()->findChildren<SetupCard*>()) {
            if (found->key() == key) {
                return found;
            }
        }
        return nullptr;
    }

    // Opens or closes a card and waits for its fade to end.
    void setOpen(const QString& key, bool open) {
        SetupCard* target = card(key);
        ASSERT_NE(target, nullptr) << key.toStdString();
        if (target->isOpen() != open) {
            target->toggle();
        }
        ASSERT_TRUE(test::waitUntil([&] { return target->body()->isVisible() == open; }, 5s))
            << key.toStdString();
    }

    void setMoreOptions(bool on) {
        SetupView* view = panel.view();
        if (view->moreOptions() != on) {
            view->toggleMoreOptions();
        }
        ASSERT_TRUE(test::waitUntil([&] { return view->extraCards()->isVisible() == on; }, 5s));
    }

    double cap() const {
        const auto screen = Screens::main();
        return screen ? screen->visibleFrame.size.height - 20 : 0;
    }

    // The whole content is reachable: the window scrolls only once it is as tall as the screen allows,
    // and scrolled to the end it shows the last line whole, its height not squeezed, above the content's
    // bottom padding; so a window below the cap is exactly as tall as the content.
    ::testing::AssertionResult wholeContentReachable() const {
        constexpr int bottomPadding = 18;
        SetupView* view = panel.view();
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        const double height = panel.window()->frame().size.height;
        if (bar->maximum() > 0 && std::abs(height - cap()) > 1) {
            return ::testing::AssertionFailure() << "scrolls " << bar->maximum() << " in a window " << height
                                                 << " tall, below the cap " << cap();
        }
        const int before = bar->value();
        bar->setValue(bar->maximum());
        QWidget* viewport = view->scrollArea()->viewport();
        const QRect footer(view->footer()->mapTo(viewport, QPoint(0, 0)), view->footer()->size());
        const int needed = view->footer()->heightForWidth(view->footer()->width());
        bar->setValue(before);
        const int gap = viewport->height() - (footer.top() + footer.height());
        if (std::abs(gap - bottomPadding) > 1 || footer.height() < needed) {
            return ::testing::AssertionFailure()
                   << "last line at " << footer.top() << " + " << footer.height() << " (needs " << needed
                   << ") in a view " << viewport->height() << " tall, window " << height;
        }
        return ::testing::AssertionSuccess();
    }

    // Lets the queued layouts and fits run first.
    ::testing::AssertionResult settledAndReachable() const {
        test::pump(150ms);
        test::waitUntil([&] { return static_cast<bool>(wholeContentReachable()); }, 5s);
        return wholeContentReachable();
    }
};

TEST_F(SetupPanelFitTest, CardsLeftOpenFitAtTheFirstShowing) {
    if (panel.window() != nullptr) {
        GTEST_SKIP() << "an earlier test made the panel";
    }
    UserDefaults::standard().set(QStringLiteral("panel.material"), true);
    UserDefaults::standard().set(QStringLiteral("panel.mas"), false);
    panel.show();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(card(QStringLiteral("material"))->isOpen());
    EXPECT_TRUE(settledAndReachable());
}

TEST_F(SetupPanelFitTest, ExpandingAndCollapsingCardsKeepsTheWholeContentReachable) {
    panel.show();
    setMoreOptions(false);
    for (SetupCard* each : panel.view()->findChildren<SetupCard*>()) {
        setOpen(each->key(), false);
    }
    EXPECT_TRUE(settledAndReachable()) << "all closed";
    setMoreOptions(true);
    EXPECT_TRUE(settledAndReachable()) << "more options";

    // One after another, so that the content grows past the screen; then closed again in turn.
    const char* keys[] = {"material", "guion", "fuentes", "burbuja", "video", "zoom", "presentador"};
    for (const char* key : keys) {
        setOpen(QString::fromLatin1(key), true);
        EXPECT_TRUE(settledAndReachable()) << "opened " << key;
    }
    for (const char* key : keys) {
        setOpen(QString::fromLatin1(key), false);
        EXPECT_TRUE(settledAndReachable()) << "closed " << key;
    }
}

TEST_F(SetupPanelFitTest, MaterialRowsGrowThePanel) {
    panel.show();
    setMoreOptions(false);
    for (SetupCard* each : panel.view()->findChildren<SetupCard*>()) {
        setOpen(each->key(), false);
    }
    setOpen(QStringLiteral("material"), true);
    EXPECT_TRUE(settledAndReachable());
    const auto fill = [](int count) {
        std::vector<KitItem> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(*KitItem::web(QStringLiteral("https://ejemplo.org/%1").arg(i)));
        }
        ClassKit::shared().items = items;
    };
    for (int count : {3, 30, 0}) {
        fill(count);
        EXPECT_TRUE(settledAndReachable()) << count << " items";
    }

    // The material may change while the panel is hidden, from the kit panel during a recording.
    for (const std::vector<int>& counts : {std::vector<int>{2, 6}, std::vector<int>{30, 4}, std::vector<int>{4, 0}}) {
        panel.hide();
        for (int count : counts) {
            fill(count);
            test::pump(100ms);
        }
        panel.show();
        EXPECT_TRUE(settledAndReachable()) << counts.back() << " items while hidden";
    }
}

} // namespace
} // namespace zelvo
