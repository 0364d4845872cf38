#include "library/LibraryView.h"

#include "LibraryFixture.h"
#include "LibraryViewFixture.h"
#include "TestSupport.h"
#include "library/Library.h"
#include "library/LibraryGrid.h"
#include "platform/desktop/Alerts.h"

#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(LibraryViewIntegrationTest, ConfirmedTrashMovesTheVideoAndItsCardGoes) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";
    fs::create_directories(folder);
    test::writeFile(folder / "Borrar.mp4");
    test::writeFile(folder / "Quedar.mp4");
    test::CountingRecorder recorder;
    Library library(folder);
    LibraryView view(library);
    view.resize(1120, 740);
    view.show();

    Recording doomed;
    for (const Recording& row : library.items.get()) {
        if (row.url.filename() == "Borrar.mp4") {
            doomed = row;
        }
    }
    ASSERT_FALSE(doomed.url.empty());
    ASSERT_NE(view.grid()->card(doomed.url), nullptr);

    view.beginTrash(doomed);
    ASSERT_NE(view.trashDialog(), nullptr);
    view.trashDialog()->findChild<QPushButton*>(Alerts::buttonName(0))->click();

    EXPECT_FALSE(view.trashing());
    EXPECT_FALSE(fs::exists(folder / "Borrar.mp4"));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("HOME")) / ".local/share/Trash/files/Borrar.mp4"));
    EXPECT_TRUE(test::waitUntil([&] { return view.grid()->card(doomed.url) == nullptr; }));
    EXPECT_EQ(view.grid()->rows().size(), 1u);
}

} // namespace zelvo
