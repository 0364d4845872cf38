#include "setup/ProfilesMenu.h"

#include "TestSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "settings/SettingsProfiles.h"
#include "theme/ThemedMenu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// The menu on a profile store of its own, in a temporary defaults file.
class ProfilesMenuTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    Prefs prefs{store};
    SettingsProfiles profiles{store, prefs};
    ProfilesMenu menu{profiles};

    // The menu's items as text: "-" a separator, "*" a check-marked item, "(x)" a disabled one,
    // "x >" a submenu.
    QStringList items() {
        QMenu built;
        menu.buildMenu(&built);
        QStringList shown;
        for (QAction* action : built.actions()) {
            if (action->isSeparator()) {
                shown << "-";
            } else if (action->menu() != nullptr) {
                QStringList inner;
                for (QAction* sub : action->menu()->actions()) {
                    inner << sub->text();
                }
                shown << action->text() + " > " + inner.join(",");
            } else if (!action->isEnabled()) {
                shown << "(" + action->text() + ")";
            } else {
                shown << (action->icon().isNull() ? "" : "*") + action->text();
            }
        }
        return shown;
    }

    void trigger(const QString& text, const QString& submenu = {}) {
        QMenu built;
        menu.buildMenu(&built);
        for (QAction* action : built.actions()) {
            if (!submenu.isEmpty() && action->text() == submenu) {
                for (QAction* sub : action->menu()->actions()) {
                    if (sub->text() == text) {
                        sub->trigger();
                        return;
                    }
                }
            } else if (submenu.isEmpty() && action->text() == text) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << text.toStdString();
    }

    void saveAs(const QString& name) {
        trigger(QStringLiteral("Guardar configuración actual…"));
        ASSERT_TRUE(menu.isNaming());
        menu.nameField()->setText(name);
        menu.saveButton()->click();
        EXPECT_FALSE(menu.isNaming());
    }
};

TEST_F(ProfilesMenuTest, EmptyStoreOffersOnlySaving) {
    EXPECT_EQ(menu.labelText(), QStringLiteral("Perfiles"));
    EXPECT_EQ(items(), QStringList({"(Aún no tienes perfiles guardados)", "-", "Guardar configuración actual…"}));
}

TEST_F(ProfilesMenuTest, SaveApplyAndDeleteThroughTheStore) {
    prefs.mode = RecordMode::cam;
    saveAs(QStringLiteral("  Curso en video "));
    EXPECT_EQ(menu.labelText(), QStringLiteral("Curso en video"));

    prefs.mode = RecordMode::screen;
    saveAs(QStringLiteral("álgebra"));
    EXPECT_EQ(items(), QStringList({"*álgebra", "Curso en video", "-", "Guardar configuración actual…",
                                    "Eliminar perfil > álgebra,Curso en video"}));

    trigger(QStringLiteral("Curso en video"));
    EXPECT_EQ(prefs.mode.get(), RecordMode::cam);
    EXPECT_EQ(menu.labelText(), QStringLiteral("Curso en video"));
    EXPECT_EQ(items().first(), QStringLiteral("álgebra"));
    EXPECT_EQ(items().at(1), QStringLiteral("*Curso en video"));

    trigger(QStringLiteral("Curso en video"), QStringLiteral("Eliminar perfil"));
    EXPECT_EQ(menu.labelText(), QStringLiteral("Perfiles"));
    EXPECT_EQ(items(), QStringList({"álgebra", "-", "Guardar configuración actual…", "Eliminar perfil > álgebra"}));

    // Deleting is marked as the destructive choice it is.
    QMenu built;
    menu.buildMenu(&built);
    for (QAction* action : built.actions()) {
        if (action->menu() != nullptr) {
            for (QAction* item : action->menu()->actions()) {
                EXPECT_TRUE(ThemedMenu::isDestructive(item)) << item->text().toStdString();
            }
        }
    }
    trigger(QStringLiteral("álgebra"), QStringLiteral("Eliminar perfil"));
    EXPECT_EQ(items(), QStringList({"(Aún no tienes perfiles guardados)", "-", "Guardar configuración actual…"}));
}

TEST_F(ProfilesMenuTest, SaveDialogStartsWithTheCurrentNameAndIgnoresBlankOrCancelled) {
    saveAs(QStringLiteral("Taller"));
    prefs.countdown = false;
    trigger(QStringLiteral("Guardar configuración actual…"));
    EXPECT_EQ(menu.nameField()->text(), QStringLiteral("Taller"));
    menu.saveButton()->click();
    prefs.countdown = true;
    trigger(QStringLiteral("Taller"));
    EXPECT_FALSE(prefs.countdown.get());

    saveAs(QStringLiteral("   "));
    EXPECT_EQ(profiles.names.get(), QStringList({"Taller"}));

    trigger(QStringLiteral("Guardar configuración actual…"));
    menu.nameField()->setText(QStringLiteral("Otro"));
    menu.cancelButton()->click();
    EXPECT_FALSE(menu.isNaming());
    EXPECT_EQ(profiles.names.get(), QStringList({"Taller"}));
}

TEST_F(ProfilesMenuTest, TheNameFieldShowsItsWholeExample) {
    trigger(QStringLiteral("Guardar configuración actual…"));
    QLineEdit* field = menu.nameField();
    field->clear();
    QApplication::processEvents();
    // The field's text area: its width less the frame and the two-pixel margins a line edit keeps each side.
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const int room = field->width() - 2 * frame - 4;
    EXPECT_GE(room, field->fontMetrics().horizontalAdvance(field->placeholderText()));
    menu.cancelButton()->click();
}

TEST_F(ProfilesMenuTest, ReturnInTheNameFieldSaves) {
    trigger(QStringLiteral("Guardar configuración actual…"));
    ASSERT_TRUE(menu.isNaming());
    menu.nameField()->setText(QStringLiteral("Taller"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu.nameField(), &press);
    EXPECT_FALSE(menu.isNaming());
    EXPECT_EQ(profiles.names.get(), QStringList({"Taller"}));
}

TEST_F(ProfilesMenuTest, AProfileWithoutRoomStaysUnsavedAndTheDialogSaysWhy) {
    prefs.scriptText = QString(Prefs::maxScriptLength, QChar(0x20AC));
    for (int i = 1; i <= 4; ++i) {
        saveAs(QStringLiteral("Curso %1").arg(i));
    }
    trigger(QStringLiteral("Guardar configuración actual…"));
    EXPECT_TRUE(menu.failureNote()->isHidden());
    menu.nameField()->setText(QStringLiteral("Curso 5"));
    menu.saveButton()->click();
    EXPECT_TRUE(menu.isNaming());
    EXPECT_FALSE(menu.failureNote()->isHidden());
    EXPECT_EQ(menu.failureNote()->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu.failureNote()->text(), QStringLiteral("No hay sitio para este perfil: los guiones largos llenan los "
                                                         "ajustes. Elimina algún perfil o acorta el guion."));
    EXPECT_EQ(profiles.names->size(), 4);
    EXPECT_EQ(menu.labelText(), QStringLiteral("Curso 4"));

    menu.cancelButton()->click();
    EXPECT_FALSE(menu.isNaming());
    trigger(QStringLiteral("Guardar configuración actual…"));
    EXPECT_TRUE(menu.failureNote()->isHidden());
    menu.cancelButton()->click();
}

} // namespace
} // namespace zelvo
