#include "library/PlayerSidePanel.h"

#include "library/ClassFolderSection.h"
#include "library/DriveLinkSection.h"
#include "library/MarkerChip.h"
#include "library/PlayerButtons.h"
#include "settings/Format.h"
#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvo {

namespace {

constexpr int kSidePanelWidth = 310;
constexpr int kSidePanelPadding = 22;
constexpr int kMarkerColumnMinWidth = 92;
constexpr int kGridSpacing = 8;
constexpr int kScrollBarGap = 6;

using PlayerButtons::fullWidth;
using PlayerButtons::ghost;
using Theme::plainLabel;

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* heading = plainLabel(text, 11, Theme::muted(), parent);
    QFont font = Theme::systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    return heading;
}

// A rounded panel: fill and outline drawn behind its children.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override { Theme::paintPanel(*this, radius_); }

private:
    double radius_;
};

// The title: plain text that grows from one to three lines; Return commits it.
class TitleField : public QPlainTextEdit {
public:
    TitleField(std::function<void()> submit, QWidget* parent) : QPlainTextEdit(parent), submit_(std::move(submit)) {
        setPlaceholderText(QStringLiteral("Título"));
        setFrameShape(QFrame::NoFrame);
        setFont(Theme::systemFont(21, QFont::DemiBold));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Qt::white);
        setPalette(palette);
        document()->setDocumentMargin(0);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitLines(); });
        fitLines();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            submit_();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitLines();
    }

    // A name is one line: pasted line breaks become blanks.
    void insertFromMimeData(const QMimeData* source) override {
        QString text = source->text();
        text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        insertPlainText(text);
    }

private:
    void fitLines() {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
        }
        lines = std::clamp(lines, 1, 3);
        const int height = fontMetrics().lineSpacing() * lines + 4;
        if (height != this->height()) {
            setFixedHeight(height);
        }
    }

    std::function<void()> submit_;
};

} // namespace

PlayerSidePanel::PlayerSidePanel(const Recording& recording, const Recording& driveRow, Actions actions,
                                 QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)) {
    // A window too low for the whole panel scrolls it; the scroll bar sits in the page's right margin,
    // so the panel keeps its place whether the bar shows or not.
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFixedWidth(kSidePanelWidth + scrollRoom());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);

    // As wide as the panel: the layouts ask the panel's wrapping lines for their height at the
    // holder's width, and a wider holder (no scroll bar) would give them too few lines.
    auto* holder = new QWidget;
    holder->setFixedWidth(kSidePanelWidth);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 50, 0, 0);

    card_ = new RoundedPanel(18, holder);
    card_->setFixedWidth(kSidePanelWidth);
    holderLayout->addWidget(card_, 0, Qt::AlignLeft);
    holderLayout->addStretch(1);

    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(kSidePanelPadding, kSidePanelPadding, kSidePanelPadding, kSidePanelPadding);
    cardLayout_->setSpacing(18);

    auto* header = new QWidget(card_);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    titleField_ = new TitleField([this] { actions_.rename(); }, header);
    titleField_->setPlainText(recording.title());
    headerLayout->addWidget(titleField_);
    metaLabel_ = plainLabel(QString(), 13, Theme::muted(), header);
    metaLabel_->setWordWrap(true);
    headerLayout->addWidget(metaLabel_);
    cardLayout_->addWidget(header);

    auto* markers = new QWidget(card_);
    auto* markersLayout = new QVBoxLayout(markers);
    markersLayout->setContentsMargins(0, 0, 0, 0);
    markersLayout->setSpacing(8);
    markersLayout->addWidget(sectionHeading(QStringLiteral("MARCADORES"), markers));
    markersGrid_ = new QGridLayout;
    markersGrid_->setHorizontalSpacing(kGridSpacing);
    markersGrid_->setVerticalSpacing(kGridSpacing);
    markersLayout->addLayout(markersGrid_);
    markersHint_ = plainLabel(
        QStringLiteral("Pulsa Ctrl+M o el botón de marcador mientras grabas para marcar momentos clave."), 12,
        Theme::muted(), markers);
    markersHint_->setWordWrap(true);
    markersLayout->addWidget(markersHint_);
    cardLayout_->addWidget(markers);

    auto* actionsBlock = new QWidget(card_);
    auto* actionsLayout = new QVBoxLayout(actionsBlock);
    actionsLayout->setContentsMargins(0, 6, 0, 0);
    actionsLayout->setSpacing(10);

    driveLinkSection_ = new DriveLinkSection(driveRow, actionsBlock);
    // The panel's width is fixed, so the block's lines know their height before the first layout.
    driveLinkSection_->setFixedWidth(kSidePanelWidth - 2 * kSidePanelPadding);
    actionsLayout->addWidget(driveLinkSection_);

    auto* send = fullWidth(ghost(QStringLiteral("Enviar archivo"), QStringLiteral("square.and.arrow.up"), actionsBlock));
    connect(send, &QPushButton::clicked, this, [this, send] {
        ThemedMenu menu(send);
        for (QAction* item : actions_.sendItems(&menu)) {
            menu.addAction(item);
        }
        menu.exec(send->mapToGlobal(QPoint(0, send->height())));
    });
    actionsLayout->addWidget(send);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(10);
    copyButton_ = fullWidth(ghost(QStringLiteral("Copiar"), QStringLiteral("doc.on.doc"), actionsBlock));
    connect(copyButton_, &QPushButton::clicked, this, [this] { actions_.copy(); });
    auto* reveal = fullWidth(ghost(QStringLiteral("Archivos"), QStringLiteral("folder"), actionsBlock));
    reveal->setToolTip(QStringLiteral("Mostrar en la carpeta"));
    connect(reveal, &QPushButton::clicked, this, [this] { actions_.reveal(); });
    fileRow->addWidget(copyButton_, 1);
    fileRow->addWidget(reveal, 1);
    actionsLayout->addLayout(fileRow);

    trimButton_ = fullWidth(ghost(QStringLiteral("Recortar inicio y final"), QStringLiteral("scissors"), actionsBlock));
    connect(trimButton_, &QPushButton::clicked, this, [this] { actions_.trim(); });
    actionsLayout->addWidget(trimButton_);

    auto* trash =
        fullWidth(ghost(QStringLiteral("Mover a la papelera"), QStringLiteral("trash"), actionsBlock, true));
    connect(trash, &QPushButton::clicked, this, [this] { actions_.trash(); });
    actionsLayout->addWidget(trash);

    cardLayout_->addWidget(actionsBlock);

    setWidget(holder);
    // Transparent down to the page (setting the widget turns its background on).
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
}

QString PlayerSidePanel::markerLabel(const Recording& recording, int index) {
    const double time = recording.markers.at(static_cast<size_t>(index));
    const QString title = index < recording.markerTitles.size() ? recording.markerTitles.at(index)
                                                                : QString::number(index + 1);
    return QStringLiteral("◆ ") + Format::duration(time) + QStringLiteral(" · ") + title;
}

PlayerSidePanel::MarkerGrid PlayerSidePanel::markerGrid(int count, int available) {
    MarkerGrid grid;
    grid.columns = std::max(1, (available + kGridSpacing) / (kMarkerColumnMinWidth + kGridSpacing));
    grid.columnWidth = (available - (grid.columns - 1) * kGridSpacing) / grid.columns;
    for (int i = 0; i < count; ++i) {
        grid.cells.push_back({i / grid.columns, i % grid.columns});
    }
    return grid;
}

QString PlayerSidePanel::metaLine(const Recording& recording) {
    const QString date = QLocale(QStringLiteral("es"))
                             .toString(recording.created.toLocalTime(), QStringLiteral("d 'de' MMMM 'de' yyyy, H:mm"));
    return Format::duration(recording.duration) + QStringLiteral(" · ") + Format::bytes(recording.size) +
           QStringLiteral(" · ") + date;
}

void PlayerSidePanel::setRecording(const Recording& recording, const Recording& driveRow) {
    metaLabel_->setText(metaLine(recording));
    refreshMarkers(recording);
    refreshClassFolder(recording);
    setDriveRow(driveRow);
}

void PlayerSidePanel::setDriveRow(const Recording& driveRow) {
    driveLinkSection_->setRecording(driveRow);
}

QString PlayerSidePanel::title() const {
    return titleField_->toPlainText();
}

void PlayerSidePanel::setTitle(const QString& title) {
    titleField_->setPlainText(title);
}

void PlayerSidePanel::showCopied() {
    copyButton_->setText(QStringLiteral("¡Copiado!"));
    copyButton_->setIcon(Icons::icon(QStringLiteral("checkmark"), PlayerButtons::ghostTint(),
                                     QSize(PlayerButtons::iconSize, PlayerButtons::iconSize)));
}

void PlayerSidePanel::setTrimEnabled(bool enabled) {
    trimButton_->setEnabled(enabled);
}

int PlayerSidePanel::scrollRoom() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + kScrollBarGap;
}

void PlayerSidePanel::refreshMarkers(const Recording& recording) {
    for (auto* chip : markerChips_) {
        markersGrid_->removeWidget(chip);
        chip->deleteLater();
    }
    markerChips_.clear();
    for (int column = 0; column < markersGrid_->columnCount(); ++column) {
        markersGrid_->setColumnMinimumWidth(column, 0);
        markersGrid_->setColumnStretch(column, 0);
    }

    // One chip a cell, in reading order, as wide as its column; a label wider than that takes a
    // second line.
    const int available = kSidePanelWidth - 2 * kSidePanelPadding;
    const MarkerGrid grid = markerGrid(static_cast<int>(recording.markers.size()), available);
    for (int column = 0; column < grid.columns; ++column) {
        markersGrid_->setColumnMinimumWidth(column, grid.columnWidth);
        markersGrid_->setColumnStretch(column, 1);
    }
    for (int i = 0; i < static_cast<int>(recording.markers.size()); ++i) {
        auto* chip = new MarkerChip(markerLabel(recording, i), grid.columnWidth, markersHint_->parentWidget());
        connect(chip, &QPushButton::clicked, this, [this, i] { actions_.jumpToMarker(i); });
        const MarkerGrid::Cell& cell = grid.cells[static_cast<size_t>(i)];
        markersGrid_->addWidget(chip, cell.row, cell.column, Qt::AlignLeft | Qt::AlignTop);
        markerChips_.push_back(chip);
    }
    markersHint_->setVisible(recording.markers.empty());
}

void PlayerSidePanel::refreshClassFolder(const Recording& recording) {
    const auto folder = recording.classFolder();
    if (classFolderSection_ != nullptr && (!folder || classFolderSection_->folder() != *folder)) {
        cardLayout_->removeWidget(classFolderSection_);
        delete classFolderSection_;
        classFolderSection_ = nullptr;
    }
    if (folder && classFolderSection_ == nullptr) {
        classFolderSection_ = new ClassFolderSection(*folder, card_);
        // Between the markers and the actions.
        cardLayout_->insertWidget(cardLayout_->count() - 1, classFolderSection_);
    }
}

} // namespace zelvo
