#include "library/DriveLinkSection.h"

#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kIconSize = 14;
constexpr int kCheckSize = 13;
constexpr int kCheckGap = 6;
// Between the lines that tell how the sharing stands: they read as one group below the button.
constexpr int kLineSpacing = 2;

QLabel* wrappingLine(const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::systemFont(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The link on one line: cut in the middle while it is not being selected, the whole text once it
// has the focus, so that a selection copies all of it.
class LinkField : public QLineEdit {
public:
    explicit LinkField(QWidget* parent) : QLineEdit(parent) {
        setReadOnly(true);
        setFrame(false);
        setFont(Theme::systemFont(11));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, Theme::muted());
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        setAttribute(Qt::WA_MacShowFocusRect, false);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (hasFocus()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Theme::muted());
        const QRect area = rect().adjusted(2, 0, -2, 0);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }

    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        selectAll();
    }
};

} // namespace

DriveLinkSection::DriveLinkSection(Recording recording, QWidget* parent)
    : DriveLinkSection(std::move(recording), DriveShare::shared(), parent) {}

DriveLinkSection::DriveLinkSection(Recording recording, DriveShare& drive, QWidget* parent)
    : QWidget(parent), drive_(drive), recording_(std::move(recording)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    button_ = new StyledButton(QString(), PrimaryButtonStyle{}, this);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setIconSize(QSize(kIconSize, kIconSize));
    connect(button_, &QPushButton::clicked, this, [this] { drive_.share(recording_); });
    layout->addWidget(button_);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(kLineSpacing);
    layout->addLayout(lines);

    mutedLine_ = wrappingLine(Theme::muted(), this);
    lines->addWidget(mutedLine_);

    readyRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(readyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCheckGap);
    auto* check = new QLabel(readyRow_);
    check->setFixedSize(kCheckSize, kCheckSize);
    check->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::mint(),
                                   QSize(kCheckSize, kCheckSize), devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignTop);
    readyText_ = wrappingLine(Qt::white, readyRow_);
    readyText_->setText(QStringLiteral("Enlace copiado. Pégalo donde quieras."));
    row->addWidget(readyText_, 1);
    lines->addWidget(readyRow_);

    linkField_ = new LinkField(this);
    lines->addWidget(linkField_);

    hint_ = new QPushButton(QStringLiteral("Que cualquiera con el enlace pueda verlo…"), this);
    hint_->setFlat(true);
    hint_->setCursor(Qt::PointingHandCursor);
    hint_->setFont(Theme::systemFont(12));
    hint_->setToolTip(QStringLiteral("Abre la carpeta «Zelvo Studio» en Drive: Compartir › Acceso general › "
                                     "Cualquier persona con el enlace. Se hace una sola vez."));
    hint_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }"
                                        "QPushButton:hover { text-decoration: underline; }")
                             .arg(Theme::hexString(Theme::sky())));
    connect(hint_, &QPushButton::clicked, this, [this] { drive_.openFolderInDrive(); });
    lines->addWidget(hint_, 0, Qt::AlignLeft);

    amberLine_ = wrappingLine(Theme::amber(), this);
    lines->addWidget(amberLine_);

    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        ++spinnerStep_;
        drawSpinner();
    });

    drive_.status.observe(this, [this](const auto&) { refresh(); });
    refresh();
}

QString DriveLinkSection::buttonTitle(const std::optional<DriveShare::Status>& status, bool hasStoredLink) {
    if (status && std::holds_alternative<DriveShare::Uploading>(*status)) {
        return QStringLiteral("Subiendo…");
    }
    if (const auto* copying = status ? std::get_if<DriveShare::Copying>(&*status) : nullptr) {
        return copying->percent ? QStringLiteral("Copiando a Drive… %1 %").arg(*copying->percent)
                                : QStringLiteral("Copiando a Drive…");
    }
    return hasStoredLink ? QStringLiteral("Copiar enlace de Drive") : QStringLiteral("Enlace de Google Drive");
}

void DriveLinkSection::setRecording(const Recording& recording) {
    recording_ = recording;
    refresh();
}

QStringList DriveLinkSection::lineTexts() const {
    QStringList texts;
    if (!mutedLine_->isHidden()) {
        texts << mutedLine_->text();
    }
    if (!readyRow_->isHidden()) {
        texts << readyText_->text() << linkField_->text() << hint_->text();
    }
    if (!amberLine_->isHidden()) {
        texts << amberLine_->text();
    }
    return texts;
}

void DriveLinkSection::refresh() {
    const auto status = drive_.statusOf(recording_.url);
    const bool hasLink = recording_.driveLink.has_value();
    const bool busy = status && (std::holds_alternative<DriveShare::Copying>(*status) ||
                                 std::holds_alternative<DriveShare::Uploading>(*status));

    button_->setText(buttonTitle(status, hasLink));
    button_->setEnabled(!busy);
    if (busy) {
        symbol_ = QStringLiteral("progress");
        if (!spinner_->isActive()) {
            spinner_->start();
        }
        drawSpinner();
    } else {
        spinner_->stop();
        symbol_ = hasLink ? QStringLiteral("link") : QStringLiteral("link.badge.plus");
        button_->setIcon(Icons::icon(symbol_, Qt::white, QSize(kIconSize, kIconSize)));
    }

    QString muted;
    QString amber;
    std::optional<QString> readyLink;
    if (!status || std::holds_alternative<DriveShare::Copying>(*status)) {
        if (!hasLink) {
            // How the copy reaches Drive here (rclone, an online account, a synced folder) is told by the
            // failure that a machine without any of them gets; this line stays short enough for the panel.
            muted =
                QStringLiteral("Se guarda en Mi unidad › Zelvo Studio y obtienes un enlace para compartir.");
        }
    } else if (const auto* uploading = std::get_if<DriveShare::Uploading>(&*status)) {
        muted = QStringLiteral("Subiendo a Google Drive… %1 s. El enlace se copiará solo al terminar.")
                    .arg(uploading->seconds);
    } else if (const auto* ready = std::get_if<DriveShare::Ready>(&*status)) {
        readyLink = ready->link;
    } else if (const auto* manual = std::get_if<DriveShare::Manual>(&*status)) {
        // Says which page was opened: the folder's own when its id was known, My Drive otherwise.
        amber = manual->folderPage
                    ? QStringLiteral("Drive no informó el enlace automáticamente. En la página de Drive que se abrió "
                                     "(Mi unidad › Zelvo Studio): clic derecho sobre el video › Compartir › Copiar "
                                     "enlace.")
                    : QStringLiteral("Drive no informó el enlace automáticamente. En la página de Drive que se abrió "
                                     "(Mi unidad), abre la carpeta Zelvo Studio: clic derecho sobre el video › "
                                     "Compartir › Copiar enlace.");
    } else if (const auto* failed = std::get_if<DriveShare::Failed>(&*status)) {
        amber = failed->message;
    }

    mutedLine_->setText(muted);
    mutedLine_->setHidden(muted.isEmpty());
    amberLine_->setText(amber);
    amberLine_->setHidden(amber.isEmpty());
    readyRow_->setHidden(!readyLink);
    linkField_->setHidden(!readyLink);
    hint_->setHidden(!readyLink);
    if (readyLink && linkField_->text() != *readyLink) {
        linkField_->setText(*readyLink);
        linkField_->setCursorPosition(0);
    }
    fitLines();
}

void DriveLinkSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLines();
}

void DriveLinkSection::fitLines() {
    bool changed = false;
    for (QLabel* line : {mutedLine_, amberLine_, readyText_}) {
        // The ready text's own width is not laid out yet when the block is: it is what the check leaves.
        const int lineWidth = line == readyText_ ? width() - kCheckSize - kCheckGap : width();
        // The label's own answer counts its minimum height, so that is cleared first.
        const int before = line->minimumHeight();
        line->setMinimumHeight(0);
        const int height = line->text().isEmpty() || lineWidth <= 0 ? 0 : line->heightForWidth(lineWidth);
        line->setMinimumHeight(height);
        if (before != height) {
            changed = true;
        }
    }
    if (changed) {
        updateGeometry();
    }
}

void DriveLinkSection::drawSpinner() {
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kIconSize / 2.0, kIconSize / 2.0);
    painter.rotate(30.0 * (spinnerStep_ % 12));
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor color = Qt::white;
        color.setAlphaF(0.25 + 0.75 * spoke / 11.0);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -kIconSize * 0.25), QPointF(0, -kIconSize * 0.45));
        painter.rotate(30.0);
    }
    painter.end();
    button_->setIcon(QIcon(pixmap));
}

} // namespace zelvo
