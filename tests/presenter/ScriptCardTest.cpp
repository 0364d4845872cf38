#include "presenter/ScriptCard.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "theme/SetupToggle.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

class ScriptCardTest : public ::testing::Test {
protected:
    void SetUp() override { defaults = std::make_unique<UserDefaults>(folder.path() / "defaults.json"); }

    test::TempDir folder;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_F(ScriptCardTest, EditorAndSwitchWriteTheSettingsBothWays) {
    Prefs prefs(*defaults);
    prefs.scriptText = QStringLiteral("Buenos días");
    ScriptSetupSection card(prefs);
    EXPECT_EQ(card.hint()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.editor()->toPlainText(), QStringLiteral("Buenos días"));
    EXPECT_EQ(card.showToggle()->title(), QStringLiteral("Mostrar el guion al grabar"));

    card.editor()->setPlainText(QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));
    EXPECT_EQ(prefs.scriptText.get(), QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));
    EXPECT_EQ(defaults->string(QStringLiteral("scriptText")), QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));

    prefs.scriptText = QStringLiteral("Desde un perfil");
    EXPECT_EQ(card.editor()->toPlainText(), QStringLiteral("Desde un perfil"));

    ASSERT_TRUE(prefs.prompterOn);
    card.showToggle()->setOn(false);
    EXPECT_FALSE(prefs.prompterOn);
    prefs.prompterOn = true;
    EXPECT_TRUE(card.showToggle()->isOn());
}
