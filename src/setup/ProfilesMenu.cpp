#include "setup/ProfilesMenu.h"

#include "platform/core/Error.h"
#include "settings/SettingsProfiles.h"
#include "theme/ActionItem.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kIconSize = 10;
constexpr int kSpacing = 5;
constexpr int kPadH = 10;
constexpr int kPadV = 5;
constexpr double kTextSize = 12;

QFont labelFont() {
    return Theme::systemFont(kTextSize, QFont::DemiBold);
}

} // namespace

ProfilesMenu::ProfilesMenu(SettingsProfiles& profiles, QWidget* parent) : QAbstractButton(parent), profiles_(profiles) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral(
        "Guarda tu configuración con un nombre (por ejemplo, «Curso en video») y aplícala con un clic"));
    const auto relabel = [this] {
        updateGeometry();
        update();
    };
    profiles_.names.observe(this, [relabel](const QStringList&) { relabel(); });
    profiles_.current.observe(this, [relabel](const std::optional<QString>&) { relabel(); });
    connect(this, &QAbstractButton::clicked, this, &ProfilesMenu::showMenu);
}

QString ProfilesMenu::labelText() const {
    return profiles_.current->value_or(QStringLiteral("Perfiles"));
}

QSize ProfilesMenu::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // One point more than the text's advance, so rounding never elides it.
    return QSize(2 * kPadH + kIconSize + kSpacing + metrics.horizontalAdvance(labelText()) + 1,
                 2 * kPadV + std::max(metrics.height(), kIconSize));
}

void ProfilesMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF frame(rect());
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(capsule, Theme::surface2());

    const QPixmap icon = Icons::pixmap(QStringLiteral("bookmark.fill"), Theme::sand(), QSize(kIconSize, kIconSize),
                                       devicePixelRatioF());
    painter.drawPixmap(QRectF(kPadH, (height() - kIconSize) / 2.0, kIconSize, kIconSize), icon, QRectF(icon.rect()));
    painter.setFont(labelFont());
    painter.setPen(Theme::sand());
    const QRectF text(kPadH + kIconSize + kSpacing, 0, width() - 2 * kPadH - kIconSize - kSpacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(labelText(), Qt::ElideRight, static_cast<int>(text.width())));
}

void ProfilesMenu::buildMenu(QMenu* menu) {
    menu->clear();
    const QStringList names = profiles_.names.get();
    const std::optional<QString> current = profiles_.current.get();
    if (names.isEmpty()) {
        menu->addAction(ActionItem::heading(QStringLiteral("Aún no tienes perfiles guardados"), menu));
    }
    for (const QString& name : names) {
        auto* item = new ActionItem(name, [this, name] { profiles_.apply(name); }, menu);
        if (current == name) {
            item->setIcon(Icons::icon(QStringLiteral("checkmark"), Theme::sand(), QSize(12, 12)));
        }
        menu->addAction(item);
    }
    menu->addSeparator();
    menu->addAction(new ActionItem(QStringLiteral("Guardar configuración actual…"), [this] { openSaveDialog(); }, menu));
    if (!names.isEmpty()) {
        auto* remove = new ThemedMenu(menu);
        remove->setTitle(QStringLiteral("Eliminar perfil"));
        menu->addMenu(remove);
        for (const QString& name : names) {
            auto* item = new ActionItem(name, [this, name] { profiles_.deleteProfile(name); }, remove);
            ThemedMenu::markDestructive(item);
            remove->addAction(item);
        }
    }
}

void ProfilesMenu::showMenu() {
    auto* menu = new ThemedMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(false);
    buildMenu(menu);
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void ProfilesMenu::makeDialog() {
    dialog_ = new QDialog(window());
    dialog_->setWindowTitle(QStringLiteral("Guardar configuración"));
    dialog_->setWindowModality(Qt::WindowModal);
    auto* stack = new QVBoxLayout(dialog_);
    auto* heading = new QLabel(QStringLiteral("Guardar configuración"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Theme::headline(13));
    stack->addWidget(heading);
    auto* message =
        new QLabel(QStringLiteral("Guarda todo el panel: modo, cámaras, burbuja, video, zoom y cámara completa."));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    stack->addWidget(message);
    nameField_ = new QLineEdit();
    nameField_->setPlaceholderText(QStringLiteral("Nombre (por ejemplo, Curso en video)"));
    // Wide enough for the whole example, with room for the field's frame and text margins.
    nameField_->setMinimumWidth(nameField_->fontMetrics().horizontalAdvance(nameField_->placeholderText()) + 24);
    stack->addWidget(nameField_);
    failureNote_ = Theme::plainLabel(QString(), 11, Theme::amber(), dialog_);
    failureNote_->setWordWrap(true);
    failureNote_->hide();
    stack->addWidget(failureNote_);
    auto* buttons = new QDialogButtonBox();
    cancelButton_ = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    saveButton_ = buttons->addButton(QStringLiteral("Guardar"), QDialogButtonBox::AcceptRole);
    stack->addWidget(buttons);
    // Set once the button is inside the dialog, or the dialog makes "Cancelar" its Return button.
    saveButton_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfilesMenu::saveNamed);
    connect(buttons, &QDialogButtonBox::rejected, dialog_, &QDialog::reject);
    connect(dialog_, &QDialog::finished, this, [this] { naming_ = false; });
}

void ProfilesMenu::saveNamed() {
    try {
        profiles_.save(nameField_->text());
    } catch (const Error& error) {
        failureNote_->setText(QString::fromStdString(error.localizedDescription()));
        failureNote_->show();
        return;
    }
    dialog_->accept();
}

void ProfilesMenu::openSaveDialog() {
    if (dialog_ == nullptr) {
        makeDialog();
    }
    failureNote_->hide();
    nameField_->setText(profiles_.current->value_or(QString()));
    naming_ = true;
    dialog_->open();
    nameField_->setFocus();
    nameField_->selectAll();
}

} // namespace zelvo
