#include "library/PlayerPage.h"

#include "LibraryFixture.h"
#include "TestSupport.h"
#include "library/Library.h"
#include "library/TrimBar.h"
#include "theme/StyledButton.h"

#include <QMediaPlayer>

#include <gtest/gtest.h>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The cut replaces the file and sends the untrimmed one to the trash, so it runs with the private
// home of the test environment.
TEST(PlayerPageIntegrationTest, ApplyingATrimReloadsThePage) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";
    fs::create_directories(folder);
    test::copySample(folder / "Clase.mp4");
    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));
    const Recording row = library.items->front();

    std::vector<Error> errors;
    PlayerPage page(row, [] {}, library);
    page.setErrorPresenter([&](const Error& error) { errors.push_back(error); });
    page.startTrim();
    page.observeTime(1);
    page.markStart();
    page.observeTime(4);
    page.markEnd();
    page.applyTrim();
    EXPECT_TRUE(page.trimBusy());
    EXPECT_EQ(page.trimBar()->applyButton()->text(), QStringLiteral("Recortando…"));
    EXPECT_FALSE(page.trimBar()->applyButton()->isEnabled());
    EXPECT_TRUE(page.player()->source().isEmpty());

    ASSERT_TRUE(test::waitUntil([&] { return !page.trimBusy(); }, 120s));
    for (const auto& error : errors) {
        ADD_FAILURE() << error.logText();
    }
    EXPECT_FALSE(page.trimming());
    EXPECT_NEAR(page.recording().duration, 3.0, 0.6);
    EXPECT_EQ(page.trimBar()->applyButton()->text(), QStringLiteral("Recortar video"));
    EXPECT_EQ(page.player()->source(), QUrl::fromLocalFile(QString::fromStdString(row.url.string())));
    EXPECT_NEAR(test::probeDuration(row.url), 3.0, 0.6);
}

} // namespace zelvo
