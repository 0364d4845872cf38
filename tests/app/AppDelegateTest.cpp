#include "app/AppDelegate.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using State = RecorderController::State;
using Answer = AppDelegate::QuitAnswer;

TEST(AppDelegateTest, QuitIsRefusedWhileRecordingAndWaitsForTheSave) {
    const std::pair<State, Answer> cases[] = {
        {State::idle, Answer::now},           {State::setup, Answer::now},      {State::preparing, Answer::now},
        {State::recording, Answer::refuse},   {State::paused, Answer::refuse},  {State::saving, Answer::afterSave},
    };
    for (const auto& [state, answer] : cases) {
        EXPECT_EQ(AppDelegate::quitAnswer(state), answer) << static_cast<int>(state);
    }
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

// The toolkit's dialogs speak the program's language: a standard button, and the colour dialog's fields.
TEST(AppDelegateTest, TheToolkitsOwnTextsReadInSpanish) {
    ASSERT_TRUE(AppDelegate::loadToolkitTranslation());
    EXPECT_TRUE(AppDelegate::loadToolkitTranslation());

    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));

    const QColorDialog dialog;
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text().remove(u'&');
    }
    for (const QString& text : {QStringLiteral("Tono:"), QStringLiteral("Rojo:")}) {
        EXPECT_TRUE(labels.contains(text)) << text.toStdString() << " en " << labels.join(u'|').toStdString();
    }
}

} // namespace
} // namespace zelvo
