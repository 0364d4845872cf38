#include "library/DoduzezButton.h"

#include "TestSupport.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zelvo {

namespace {

DoduzezLauncher::Options optionsIn(const test::TempDir& dir, bool withServer) {
    DoduzezLauncher::Options options;
    options.resources = dir.path();
    options.logFile = dir.path() / "doduzez.log";
    options.libraryFolder = dir.path();
    if (withServer) {
        QFile script(QString::fromStdString((dir.path() / "server.mjs").string()));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    }
    return options;
}

} // namespace

TEST(DoduzezButtonTest, AbsentWithoutTheWhiteboard) {
    test::TempDir dir;
    DoduzezLauncher launcher(optionsIn(dir, false));
    QWidget parent;
    auto* button = new DoduzezButton(launcher, &parent);
    parent.show();
    EXPECT_FALSE(button->isVisible());
}

TEST(DoduzezButtonTest, FollowsTheLauncherState) {
    test::TempDir dir;
    DoduzezLauncher launcher(optionsIn(dir, true));
    QWidget parent;
    auto* button = new DoduzezButton(launcher, &parent);
    parent.show();
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Escribe desde el iPad, aparece en cámara y graba tu clase. Los videos "
                                                "pueden guardarse aquí."));
    const int idleWidth = button->sizeHint().width();

    using State = DoduzezLauncher::State;
    struct Case {
        State state;
        DoduzezButton::Look look;
        const char* text;
    };
    const Case cases[] = {
        {State::starting(), DoduzezButton::Look::starting, "Abriendo…"},
        {State::running(), DoduzezButton::Look::running, "Zelvo Doduzez"},
        {State::failed(QStringLiteral("No se pudo")), DoduzezButton::Look::idle, "Zelvo Doduzez"},
        {State::stopped(), DoduzezButton::Look::idle, "Zelvo Doduzez"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        launcher.state = c.state;
        EXPECT_EQ(button->look(), c.look);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        if (c.look == DoduzezButton::Look::running) {
            EXPECT_GT(button->sizeHint().width(), idleWidth) << "room for the running dot";
        }
    }
}

} // namespace zelvo
