#include "library/ClassFolderSection.h"

#include "classkit/ClassKit.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kIconSize = 14;

QColor ghostTint() {
    QColor tint = Qt::white;
    tint.setAlphaF(0.9);
    return tint;
}

StyledButton* ghostButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new StyledButton(title, GhostButtonStyle{}, parent);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(Icons::icon(symbol, ghostTint(), QSize(kIconSize, kIconSize)));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

ClassFolderSection::ClassFolderSection(std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)),
      open_([](const std::filesystem::path& path) { Workspace::open(path); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* heading = new QLabel(QStringLiteral("MATERIAL DE LA CLASE"), this);
    heading->setTextFormat(Qt::PlainText);
    QFont font = Theme::systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    heading->setPalette(palette);
    layout->addWidget(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* page = ghostButton(QStringLiteral("Ver la clase"), QStringLiteral("play.rectangle"), this);
    connect(page, &QPushButton::clicked, this, &ClassFolderSection::openPage);
    auto* folderButton = ghostButton(QStringLiteral("Carpeta"), QStringLiteral("folder"), this);
    connect(folderButton, &QPushButton::clicked, this, &ClassFolderSection::openFolder);
    row->addWidget(page, 1);
    row->addWidget(folderButton, 1);
    layout->addLayout(row);

    copyButton_ = ghostButton(QStringLiteral("Copiar índice para YouTube"), QStringLiteral("list.number"), this);
    copyButton_->setToolTip(
        QStringLiteral("Pega el índice en la descripción del video de YouTube para que tenga capítulos."));
    connect(copyButton_, &QPushButton::clicked, this, &ClassFolderSection::copyIndex);
    layout->addWidget(copyButton_);

    problemLabel_ = new QLabel(this);
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    problemLabel_->setFont(Theme::systemFont(11));
    QPalette problemPalette = problemLabel_->palette();
    problemPalette.setColor(QPalette::WindowText, Theme::muted());
    problemLabel_->setPalette(problemPalette);
    problemLabel_->hide();
    layout->addWidget(problemLabel_);
}

void ClassFolderSection::openPage() {
    open_(folder_ / ClassKit::pageName);
}

void ClassFolderSection::openFolder() {
    open_(folder_);
}

void ClassFolderSection::copyIndex() {
    const auto record = ClassKit::readRecord(folder_);
    if (!record) {
        problemLabel_->setText(QStringLiteral("No se pudo copiar el índice: el archivo «%1» de la carpeta falta o "
                                              "está dañado.")
                                   .arg(QString::fromLatin1(ClassKit::recordName)));
        problemLabel_->show();
        return;
    }
    problemLabel_->hide();
    Pasteboard::setText(ClassKit::youtubeIndex(record->chapters));
    copied_ = true;
    showCopied();
}

void ClassFolderSection::setOpener(std::function<void(const std::filesystem::path&)> open) {
    open_ = std::move(open);
}

void ClassFolderSection::showCopied() {
    copyButton_->setText(QStringLiteral("¡Índice copiado!"));
    copyButton_->setIcon(Icons::icon(QStringLiteral("checkmark"), ghostTint(), QSize(kIconSize, kIconSize)));
}

} // namespace zelvo
