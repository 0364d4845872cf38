#include "app/AppHotKeys.h"
#include "platform/input/SyntheticHotKeys.h"
#include "settings/DiagLog.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using Command = AppHotKeys::Command;

class HotKeysTableTest : public ::testing::Test {
protected:
    void SetUp() override { DiagLog::setFile(dir.path() / "app.log"); }
    void TearDown() override { DiagLog::setFile(std::nullopt); }

    QString log() const {
        QFile file(QString::fromStdString((dir.path() / "app.log").string()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TempDir dir;
    std::shared_ptr<SyntheticHotKeys> keys = std::make_shared<SyntheticHotKeys>();
    std::vector<Command> ran;
    AppHotKeys hotKeys{keys, [this](Command command) { ran.push_back(command); }};
};

TEST_F(HotKeysTableTest, RecordingKeysTable) {
    std::vector<std::pair<uint32_t, char>> table;
    for (const auto& entry : AppHotKeys::recordingKeys()) {
        table.emplace_back(entry.id, entry.key);
    }
    const std::vector<std::pair<uint32_t, char>> expected{
        {2, 'p'}, {3, 'm'}, {4, 'd'}, {5, 'b'},  {6, 'z'},  {7, 'r'},  {8, '='},  {9, '-'},  {10, 'a'},
        {11, 'f'}, {12, 'c'}, {13, 'k'}, {14, 't'}, {20, '1'}, {21, '2'}, {22, '3'}, {23, '4'}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(AppHotKeys::toggleKey.id, 1u);
    EXPECT_EQ(AppHotKeys::toggleKey.key, 'g');
}

TEST_F(HotKeysTableTest, KeysRunTheirCommandsOnlyWhileRegistered) {
    hotKeys.registerToggle();
    keys->press('p');
    keys->press('g');
    ASSERT_TRUE(test::waitUntil([&] { return !ran.empty(); }));
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(ran, std::vector<Command>{Command::toggleRecording}); // Control-P is not ours yet

    hotKeys.setRecordingKeys(true);
    EXPECT_EQ(keys->grabbedKeys().size(), 18u);
    ran.clear();
    for (const char key : {'p', 'm', 'd', 'b', 'z', 'r', '=', '-', 'a', 'f', 'c', 'k', 't', '1', '2', '3', '4'}) {
        keys->press(key);
    }
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 17; }));
    EXPECT_EQ(ran, (std::vector<Command>{Command::togglePause, Command::addMarker, Command::toggleDrawing,
                                         Command::toggleBoard, Command::toggleZoom, Command::toggleRegion,
                                         Command::zoomIn, Command::zoomOutStep, Command::zoomToArea,
                                         Command::toggleSpotlight, Command::togglePresenter, Command::toggleKit,
                                         Command::prompterKey, Command::scene1, Command::scene2, Command::scene3,
                                         Command::scene4}));

    // Leaving the recording gives every recording key back; Control-G stays.
    hotKeys.setRecordingKeys(false);
    EXPECT_EQ(keys->grabbedKeys(), std::set<char>{'g'});
    ran.clear();
    keys->press('m');
    test::pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(HotKeysTableTest, KeyHeldElsewhereIsLoggedAndTheOthersStillRegister) {
    keys->setTakenElsewhere('m', true);
    hotKeys.setRecordingKeys(true);
    EXPECT_FALSE(keys->isRegistered(3));
    EXPECT_EQ(keys->grabbedKeys().size(), 16u);
    EXPECT_TRUE(log().contains(QStringLiteral("atajo 3 no disponible (%1)\n").arg(HotKeys::statusNotAvailable)))
        << log().toStdString();

    // Registering again replaces the earlier registrations without doubling anything.
    hotKeys.setRecordingKeys(true);
    EXPECT_EQ(keys->grabbedKeys().size(), 16u);
    keys->press('p');
    ASSERT_TRUE(test::waitUntil([&] { return !ran.empty(); }));
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(ran, std::vector<Command>{Command::togglePause});
}

} // namespace
} // namespace zelvo
