#include "setup/NameTagSetup.h"

#include "settings/Prefs.h"
#include "setup/BubbleRefresh.h"
#include "setup/SetupBindings.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kFieldInset = 26;

QLineEdit* field(const QString& placeholder) {
    auto* made = new QLineEdit();
    made->setPlaceholderText(placeholder);
    made->setFont(Theme::systemFont(12));
    made->setClearButtonEnabled(false);
    return made;
}

} // namespace

NameTagSetup::NameTagSetup(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    toggle_ = new SetupToggle(
        QStringLiteral("Mostrar mi nombre bajo la cámara"), prefs_.showName,
        QStringLiteral("Un rótulo con tu nombre (y, si quieres, tu cargo o el tema). Solo cuando lo necesites."));
    stack->addWidget(toggle_);

    fields_ = new QWidget();
    auto* fieldStack = new QVBoxLayout(fields_);
    fieldStack->setContentsMargins(kFieldInset, 0, 0, 0);
    fieldStack->setSpacing(6);
    name_ = field(QStringLiteral("Tu nombre"));
    role_ = field(QStringLiteral("Cargo o tema (opcional)"));
    fieldStack->addWidget(name_);
    fieldStack->addWidget(role_);
    stack->addWidget(fields_);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { prefs_.presenterName = text; });
    connect(role_, &QLineEdit::textEdited, this, [this](const QString& text) { prefs_.presenterRole = text; });

    for (const auto* notifier : {prefs_.showName.notifier(), prefs_.presenterName.notifier(),
                                 prefs_.presenterRole.notifier()}) {
        connect(notifier, &PublishedSignals::didChange, this, &NameTagSetup::refresh);
    }
    onValueChange(prefs_.showName, this, refreshBubble);
    onValueChange(prefs_.presenterName, this, refreshBubble);
    onValueChange(prefs_.presenterRole, this, refreshBubble);
    refresh();
}

void NameTagSetup::refresh() {
    fields_->setVisible(prefs_.showName.get());
    // Only a change from elsewhere replaces the text, so typing keeps its cursor.
    if (name_->text() != prefs_.presenterName.get()) {
        name_->setText(prefs_.presenterName.get());
    }
    if (role_->text() != prefs_.presenterRole.get()) {
        role_->setText(prefs_.presenterRole.get());
    }
}

} // namespace zelvo
