#include "library/EmptyLibrary.h"

#include "LibraryViewFixture.h"
#include "TestSupport.h"
#include "library/DoduzezButton.h"
#include "library/Library.h"
#include "settings/AppName.h"
#include "theme/StyledButton.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zelvo {

using namespace std::chrono_literals;

TEST(EmptyLibraryTest, CaptionNamesTheRecordingsFolder) {
    const QString prefix = QStringLiteral("Atajo: Ctrl+G desde cualquier app · Los videos se guardan en ");
    struct Case {
        std::filesystem::path folder;
        const char* end;
    };
    const Case cases[] = {
        // The folder names keep their words together on one line.
        {"/home/ana/Vídeos/Zelvo Studio", "Vídeos › Zelvo\u00a0Studio"},
        {"/home/ana/Mis Videos/Zelvo Studio/", "Mis\u00a0Videos › Zelvo\u00a0Studio"},
        {"/srv/clases", "srv › clases"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmptyLibrary::captionText(c.folder), prefix + QString::fromUtf8(c.end));
    }
    EXPECT_TRUE(EmptyLibrary::captionText(AppName::recordingsFolder()).endsWith(QStringLiteral(" › Zelvo\u00a0Studio")));
}

TEST(EmptyLibraryTest, EntranceRunsOnceFromItsFirstToItsSettledValues) {
    test::TempDir dir;
    Library library(dir.path() / "Zelvo Studio");
    test::CountingRecorder recorder;
    EmptyLibrary screen(library);
    EXPECT_TRUE(screen.caption()->text().endsWith(QStringLiteral("› Zelvo\u00a0Studio")));

    EXPECT_FALSE(screen.appeared());
    EXPECT_EQ(screen.logoOpacity(), 0);
    EXPECT_EQ(screen.logoOffset(), -18);
    EXPECT_EQ(screen.underlineWidth(), 0);
    EXPECT_EQ(screen.boardOpacity(), 0);
    EXPECT_EQ(screen.boardOffset(), 20);
    EXPECT_EQ(screen.boardAngle(), -20);

    screen.resize(1000, 600);
    screen.show();
    EXPECT_TRUE(screen.appeared());
    ASSERT_TRUE(test::waitUntil([&] { return screen.isSettled(); }, 10s));
    EXPECT_EQ(screen.logoOpacity(), 1);
    EXPECT_EQ(screen.logoOffset(), 0);
    EXPECT_EQ(screen.underlineWidth(), 260);
    EXPECT_EQ(screen.boardOpacity(), 1);
    EXPECT_EQ(screen.boardOffset(), 0);
    EXPECT_EQ(screen.boardAngle(), -8);

    // Shown again, the screen stays as it is.
    screen.hide();
    screen.show();
    EXPECT_TRUE(screen.isSettled());
    EXPECT_EQ(screen.entrance(), 1);

    screen.recordButton()->click();
    EXPECT_EQ(recorder.setupRequests, 1);
    EXPECT_EQ(screen.recordButton()->text(), QStringLiteral("Grabar ahora"));
}

TEST(EmptyLibraryTest, SpringStartsAtRestAndSettles) {
    EXPECT_DOUBLE_EQ(EmptyLibrary::spring(0), 0);
    EXPECT_NEAR(EmptyLibrary::spring(EmptyLibrary::entranceMs / 1000.0), 1, 1e-3);
    double peak = 0;
    for (double t = 0; t < 2; t += 0.01) {
        peak = std::max(peak, EmptyLibrary::spring(t));
    }
    EXPECT_GT(peak, 1) << "a spring damped at 0.8 overshoots a little";
    EXPECT_LT(peak, 1.05);
}

} // namespace zelvo
