#include "presenter/ScriptCard.h"

#include "platform/defaults/UserDefaults.h"
#include "presenter/ScriptEditor.h"
#include "settings/Prefs.h"
#include "settings/SettingsProfiles.h"
#include "theme/SetupToggle.h"
#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>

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
    EXPECT_EQ(card.editor()->script(), QStringLiteral("Buenos días"));
    EXPECT_EQ(card.showToggle()->title(), QStringLiteral("Mostrar el guion al grabar"));

    card.editor()->setPlainText(QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));
    EXPECT_EQ(prefs.scriptText.get(), QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));
    EXPECT_EQ(defaults->string(QStringLiteral("scriptText")), QStringLiteral("Hoy: <b>fracciones</b>\nSegundo punto"));

    prefs.scriptText = QStringLiteral("Desde un perfil");
    EXPECT_EQ(card.editor()->script(), QStringLiteral("Desde un perfil"));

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
    EXPECT_EQ(card.editor()->script().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(card.cutNote()->isHidden());
    EXPECT_EQ(card.cutNote()->text(), QStringLiteral("Se recortó el guion: caben hasta un millón de caracteres."));

    card.editor()->setPlainText(QStringLiteral("Más corto"));
    EXPECT_TRUE(card.cutNote()->isHidden());

    // Set from elsewhere (a profile).
    prefs.scriptText = QString(Prefs::maxScriptLength + 1, QLatin1Char('b'));
    EXPECT_EQ(card.editor()->script().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(card.cutNote()->isHidden());

    // Stored too long by an older version: cut at the start, and the card built then says so.
    defaults->set(QStringLiteral("scriptText"), QString(Prefs::maxScriptLength + 1, QLatin1Char('c')));
    Prefs atStart(*defaults);
    ScriptSetupSection fresh(atStart);
    EXPECT_EQ(fresh.editor()->script().size(), Prefs::maxScriptLength);
    EXPECT_FALSE(fresh.cutNote()->isHidden());
}

TEST_F(ScriptCardTest, AProfileWithATooLongScriptIsCutAndTheCardSaysSo) {
    Prefs prefs(*defaults);
    SettingsProfiles profiles(*defaults, prefs);
    ScriptSetupSection card(prefs);
    const QString kept(Prefs::maxScriptLength, QLatin1Char('p'));
    // Saved by an older version, which kept scripts of any length.
    defaults->set(QStringLiteral("perfiles"),
                  QVariantMap{{QStringLiteral("Largo"), QVariantMap{{QStringLiteral("scriptText"), kept + "más"}}},
                              {QStringLiteral("Corto"), QVariantMap{{QStringLiteral("scriptText"), "Hola"}}}});

    profiles.apply(QStringLiteral("Largo"));
    EXPECT_EQ(prefs.scriptText.get(), kept);
    EXPECT_EQ(card.editor()->script(), kept);
    EXPECT_FALSE(card.cutNote()->isHidden());

    profiles.apply(QStringLiteral("Corto"));
    EXPECT_TRUE(card.cutNote()->isHidden());

    // The part kept is the script already held: still cut, still said.
    prefs.scriptText = kept;
    ASSERT_TRUE(card.cutNote()->isHidden());
    profiles.apply(QStringLiteral("Largo"));
    EXPECT_FALSE(card.cutNote()->isHidden());
}

TEST_F(ScriptCardTest, AMillionCharactersWithoutALineBreakAreShownAndEditedWhole) {
    QString script;
    while (script.size() < Prefs::maxScriptLength) {
        script += QStringLiteral("hoy vemos fracciones equivalentes con ejemplos de la vida diaria, ");
    }
    script.truncate(Prefs::maxScriptLength - 1);
    Prefs prefs(*defaults);
    prefs.scriptText = script;
    ScriptSetupSection card(prefs);
    card.resize(400, 240);
    card.show();
    ScriptEditor* editor = card.editor();
    EXPECT_EQ(editor->script(), script);
    EXPECT_GT(editor->blockCount(), 1) << "laid out in pieces";

    // A character typed in the middle reaches the setting, and the rest of the script stays as it was.
    const QTextBlock middle = editor->document()->findBlockByNumber(editor->blockCount() / 2);
    QTextCursor cursor(middle);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 7);
    editor->setTextCursor(cursor);
    const qsizetype at = editor->scriptBetween(0, cursor.position()).size();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QApplication::sendEvent(editor, &press);
    script.insert(at, QLatin1Char('z'));
    EXPECT_EQ(prefs.scriptText.get(), script);
    EXPECT_EQ(editor->script(), script);
    EXPECT_TRUE(card.cutNote()->isHidden());
}
