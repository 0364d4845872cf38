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

TEST_F(ScriptCardTest, ATooLongScriptIsCutAndTheCardSaysSo) {
    Prefs prefs(*defaults);
    ScriptSetupSection card(prefs);
    EXPECT_TRUE(card.cutNote()->isHidden());
    EXPECT_EQ(card.cutNote()->textFormat(), Qt::PlainText);

    // Pasted into the editor: the editor and the setting keep the part that fits.
    card.editor()->setPlainText(QString(Prefs::maxScriptLength + 10, QLatin1Char('a')));
    EXPECT_EQ(prefs.scriptText->size(), Prefs::maxScriptLength);
    EXPECT_EQ(card.editor()->toPlainText().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(card.cutNote()->isHidden());
    EXPECT_EQ(card.cutNote()->text(), QStringLiteral("Se recortó el guion: caben hasta un millón de caracteres."));

    card.editor()->setPlainText(QStringLiteral("Más corto"));
    EXPECT_TRUE(card.cutNote()->isHidden());

    // Set from elsewhere (a profile).
    prefs.scriptText = QString(Prefs::maxScriptLength + 1, QLatin1Char('b'));
    EXPECT_EQ(card.editor()->toPlainText().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(card.cutNote()->isHidden());

    // Stored too long by an older version: cut at the start, and the card built then says so.
    defaults->set(QStringLiteral("scriptText"), QString(Prefs::maxScriptLength + 1, QLatin1Char('c')));
    Prefs atStart(*defaults);
    ScriptSetupSection fresh(atStart);
    EXPECT_EQ(fresh.editor()->toPlainText().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(fresh.cutNote()->isHidden());
}
