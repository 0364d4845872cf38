#include "PermissionsFixture.h"
#include "TestSupport.h"
#include "app/PermissionRow.h"
#include "app/WelcomeView.h"
#include "app/WelcomeWindow.h"
#include "settings/Prefs.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

class WelcomeWindowTest : public test::PermissionsFixture {
protected:
    WelcomeWindowTest()
        : store_(dir_.path() / "defaults.json"), prefs_(store_), welcome_(std::make_unique<WelcomeWindow>(prefs_, system())) {}

    WelcomeWindow& welcome() { return *welcome_; }
    Prefs& prefs() { return prefs_; }

    // The text of a row's control: its button, or "Listo".
    static QString control(const PermissionRow* row) {
        return row->showsReady() ? QStringLiteral("Listo") : row->button()->text();
    }

private:
    test::TempDir dir_;
    UserDefaults store_;
    Prefs prefs_;
    std::unique_ptr<WelcomeWindow> welcome_;
};

TEST_F(WelcomeWindowTest, StartMarksOnboardingDoneAndHidesWhateverThePermissions) {
    setCameras(0);
    setMicrophones(0);
    setCapture(false);
    *preflight_ = CaptureError::noX11Display();
    EXPECT_EQ(welcome().window(), nullptr);

    welcome().show();
    QWidget* window = welcome().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(620, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zelvo Studio")) << "the Ventana menu lists it by name";
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    WelcomeView* view = welcome().view();
    ASSERT_TRUE(test::waitUntil([&] { return view->perms().screen.get() == PermissionState::denied; }, 10s));
    for (const PermissionRow* row : {view->screenRow(), view->cameraRow(), view->microphoneRow()}) {
        EXPECT_EQ(control(row), QStringLiteral("Abrir Ajustes"));
    }
    // The screen row says why this session cannot be recorded.
    EXPECT_TRUE(view->screenRow()->detail().contains(QStringLiteral("Wayland")));

    view->startButton()->click();
    EXPECT_TRUE(prefs().onboarded.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(welcome().window(), window);
}

TEST_F(WelcomeWindowTest, ClosingOnlyHidesAndShowingAgainReusesEverything) {
    welcome().show();
    QWidget* window = welcome().window();
    WelcomeView* view = welcome().view();
    Permissions* perms = &view->perms();
    EXPECT_TRUE(view->appeared());
    ASSERT_TRUE(test::waitUntil([&] { return view->headerProgress() == 1.0; }, 10s));

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(prefs().onboarded.get());

    welcome().show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(welcome().window(), window);
    EXPECT_EQ(welcome().view(), view);
    EXPECT_EQ(&view->perms(), perms);
    // The header is already in place: no second entrance.
    test::pump(100ms);
    EXPECT_EQ(view->headerProgress(), 1.0);

    welcome().close();
    EXPECT_TRUE(prefs().onboarded.get());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WelcomeWindowTest, RowsFollowThePermissionStates) {
    setCameras(0);
    setMicrophones(1);
    WelcomeView view([] {}, system());
    // A new model: every row offers "Permitir" and the header waits hidden.
    for (const PermissionRow* row : {view.screenRow(), view.cameraRow(), view.microphoneRow()}) {
        EXPECT_EQ(control(row), QStringLiteral("Permitir"));
    }
    EXPECT_EQ(view.headerProgress(), 0.0);

    view.resize(620, 600);
    view.show();
    // Devices at once, the screen when its probe answers.
    EXPECT_EQ(control(view.cameraRow()), QStringLiteral("Abrir Ajustes"));
    EXPECT_EQ(control(view.microphoneRow()), QStringLiteral("Listo"));
    EXPECT_TRUE(test::waitUntil([&] { return control(view.screenRow()) == QStringLiteral("Listo"); }, 10s));

    view.cameraRow()->button()->click();
    EXPECT_EQ(*panes_, QStringList{"Privacy_Camera"});

    // A camera plugged in while the user was away shows at the next refresh.
    setCameras(1);
    view.perms().refresh();
    EXPECT_EQ(control(view.cameraRow()), QStringLiteral("Listo"));
    EXPECT_EQ(view.cameraRow()->button(), nullptr);
}

} // namespace
} // namespace zelvo
